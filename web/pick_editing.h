// The picks the page edits on the traces: read from and written to the picks file whole, and
// the automatic picker run over the trace panel. A pick line of the file is "x t uncertainty
// code" in the 40 columns raykite reads; what raykite does not need (the shot and receiver
// numbers, and whether the picker made the pick) follows a "/", where every picks reader
// stops: "x t u c / shot S receiver R automatic".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "web/trace_image.h"

namespace raykite::web {

// The picks of `file` as JSON: [{"x_km", "t_s", "uncertainty_s", "code", "shot",
// "receiver", "automatic"}] (shot and receiver null where not known). Throws raykite_error
// naming the file and line for a pick line the analysis refuses.
nlohmann::json picks_file_json(const std::string& file);
// The same for the text of a picks file called `file`.
nlohmann::json picks_text_json(const std::string& text, const std::string& file);

// The text of a picks file for a JSON list as picks_file_json gives it. Throws raykite_error
// (refused) naming the pick for a value that is missing, not finite, an uncertainty not above
// 0, a code that is not a whole number, or a pick that does not fit raykite's 40 columns.
std::string picks_file_text_of(const nlohmann::json& picks);

// `picks` as the file picks_file_text_of writes holds them (the numbers to the digits it
// keeps): what the history keeps, so that a save writes exactly the table it holds. Throws
// as picks_file_text_of.
nlohmann::json picks_as_written(const nlohmann::json& picks);

// The stations of the panel's traces in panel order, [{"shot", "receiver"}...], or null
// when the importer did not keep them; throws raykite_error for a stations file that does
// not fit the panel.
nlohmann::json trace_stations_json(const std::string& amplitude_file, int ntr);

// The automatic picker over the panel's traces (settings by the sample interval), each
// trace in its blind window, or, with `near_s`, only the trace nearest `x_km` within
// `half_s` of `near_s`: [{"x_km", "t_s", "uncertainty_s"}] for the traces with an onset.
nlohmann::json panel_onsets_json(const trace_panel_data& panel, std::optional<double> x_km,
                                 std::optional<double> near_s, double half_s);

}  // namespace raykite::web
