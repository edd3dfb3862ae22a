// The one way a file is held unshared on POSIX, which has no share modes: an exclusive
// flock() on its open file description. The lock belongs to the inode, so a second
// hold of the same file fails whatever path names it, in this process or another one.
// A target's new file is held so too, and also by a write lock on its first byte, which
// sfdfix.exe under Wine sees (files/NewFile_posix.cpp).
#pragma once

// Holds the open file `fd`. Returns 0, or why it cannot be held: ReasonInUse when
// someone else holds it (the system's own EWOULDBLOCK, "Resource temporarily
// unavailable", says nothing to a user), else the system's code.
int HoldUnshared(int fd) noexcept;
