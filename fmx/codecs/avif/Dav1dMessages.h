// dav1d (the AV1 decoder under libavif and libheif) prints what it finds wrong in a stream on
// standard error unless whoever opens it gives it a logger, and neither library does. The
// definitions of dav1d_open and dav1d_send_data in Dav1dMessages.cpp come first in the dynamic
// linker's search, ahead of libdav1d's own: they pass dav1d a logger that hands its words to the
// library messages of the thread that says them (dropped on dav1d's own threads), and refuse
// data that dav1d would refuse with a line printed (present but empty), releasing it.
#pragma once

// True once the definitions are linked into the program; the AVIF decoder asks, which is what
// links them.
bool Dav1dMessagesGathered();
