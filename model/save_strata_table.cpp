/*
 * Builds the table in memory under strata_file_header and only then calls replace_file, so an
 * older table under the trimmed name survives a failed write.
 */
#include "project/file_output.h"
#include "model/list_strata.h"
#include "model/strata_table.h"
#include "project/text_field.h"

namespace raykite {

void save_strata_table(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                       const layer_array& vst, const layer_array& vsb, const layer_array& rhot,
                       const layer_array& rhob, const std::string& outbound) {
    std::string table;
    strata_table(strata_file_header, nl, vt, vb, dz, vst, vsb, rhot, rhob, table);
    replace_file(std::string(trimmed(outbound)), table);
}

}  // namespace raykite
