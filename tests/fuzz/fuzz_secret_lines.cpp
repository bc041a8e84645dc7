// SPDX-License-Identifier: GPL-2.0-or-later
// The secrets line rules and the password lookup over fuzzed lines and
// files: the pieces between quotes as the rules cut them, the user's own
// line read back as written, and the lookup's answer on a whole file.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "helper/helper.h"
#include "reference.h"
#include "wire/wire.h"

namespace {

std::optional<std::string> owned(std::optional<std::string_view> piece)
{
    return piece ? std::optional<std::string>(*piece) : std::nullopt;
}

void check_line(const std::string &line, const std::string &user)
{
    fuzz::require(owned(client_field(line)) == ref::client_of(line), "client field");
    fuzz::require(owned(secret_field(line)) == ref::secret_of(line), "secret field");
    fuzz::require(line_matches_user(line, user) == (ref::client_of(line) == user), "match");
    fuzz::require(is_blank_secrets_line(line) == (line.size() < 2), "blank line");
}

// What the dialer writes is read back whole, for every value the helper
// lets through.
void check_own_line(const std::string &user, const std::string &password)
{
    if (!is_storable(user) || !is_storable(password))
        return;
    std::string line = user_secrets_line(user, password);
    fuzz::require(line == "\"" + user + "\" * \"" + password + "\"\n", "the user's line");
    fuzz::require(line_matches_user(line, user), "the user's line matches the user");
    fuzz::require(secret_field(line) == password, "the user's line holds the password");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    std::string user = in.ConsumeRandomLengthString(64);
    std::string password = in.ConsumeRandomLengthString(64);
    std::string file = in.ConsumeRemainingBytesAsString();

    for (const auto &line : ref::lines_of(file))
        check_line(line, user);
    check_line(file, user);
    check_own_line(user, password);

    // The lookup takes the name as a C string.
    std::string name(ref::c_text(user));
    std::string path = fuzz::scratch_path("pap-secrets");
    fuzz::write_whole(path, file);
    auto found = get_passwd_from(path.c_str(), name.c_str());
    fuzz::require(found.has_value(), "a readable file gives an answer");
    fuzz::require(*found == ref::password_in(file, name), "the lookup's answer");
    return 0;
}
