// "parmmod", the size of the trace panel: three free-format whole numbers ntr, ns and
// idtusec, read under the exchange lock (waiting for it). A slash ends the reading and keeps
// the numbers not yet read; a fault stops the program with a raykite_error naming the file.
#pragma once

#include <string>

namespace raykite {

void take_panel_size(const std::string& inbound, int& ntr, int& ns, int& idtusec);

}  // namespace raykite
