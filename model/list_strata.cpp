/*
 * Has strata_table build the complete text under a heading worded for the terminal, then passes it
 * to put_text in one piece; save_strata_table does the same for a file.
 */
#include "model/list_strata.h"

#include "model/strata_table.h"
#include "project/terminal.h"

namespace raykite {

void list_strata(int nl, const layer_array& vt, const layer_array& vb, const layer_array& dz,
                 const layer_array& vst, const layer_array& vsb, const layer_array& rhot,
                 const layer_array& rhob) {
    constexpr std::string_view header =
        "   # VTOP(km/s)VBOTT DZ (km) ZBOTT   TWTT(s)   VSTOP  VSBOTT    RHOT    RHOB";
    std::string table;
    strata_table(header, nl, vt, vb, dz, vst, vsb, rhot, rhob, table);
    put_text(table);
}

}  // namespace raykite
