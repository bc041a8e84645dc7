// Keeps a child's pipe read until the child closes it, so that the child can
// never block on a full pipe or die of a broken one.
#pragma once

// Takes ownership of fd: everything read from it is copied to standard
// error, and fd is closed once the other end is closed or fails.
void drain_to_stderr(int fd);
