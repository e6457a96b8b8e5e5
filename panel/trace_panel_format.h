// Writing the two files of the trace panel in the layout load_trace_panel and
// take_panel_size read: "parmmod" and the length-framed little-endian amplitude records.
#pragma once

#include <span>
#include <string>

namespace raykite {

// Appends one record: the length 4*n, the n samples as little-endian IEEE floats, and the
// length again.
void append_amplitude_record(std::span<const float> samples, std::string& bytes);

// The contents of "parmmod": ntr, ns and idtusec on one line.
std::string panel_size_text(int ntr, int ns, int idtusec);

}  // namespace raykite
