// What the shell is busy opening, so that it opens each thing once at a time: a request
// for something whose box is showing, or whose opener is still looking for a viewer,
// starts nothing new and shows nothing new. Keyed by what is opened (a file's full
// path, or a URL). User-interface thread only.
#pragma once

#include <string>

namespace shell {

bool UnderWay(const std::string& key);

// The opener of key is looking: the starting cursor shows until EndLooking(token),
// until another program's window takes the activation, or until a few seconds have
// passed. Returns the token; 0 when no user interface runs (nothing is kept then).
unsigned BeginLooking(const std::string& key);
void EndLooking(unsigned token);

// key's box is showing (or queued to show) until EndBox(key).
void BeginBox(const std::string& key);
void EndBox(const std::string& key);

}  // namespace shell
