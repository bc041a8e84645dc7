// Fontconfig keeps its caches of the fonts a dialog's labels used until the
// process ends; that is not a leak of the dialer's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
