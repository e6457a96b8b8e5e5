/*
 * Holds the questions and answers that build a model on the terminal and save it. create_strata
 * asks layer by layer, derives proposals for S velocity and density from the P velocities, and
 * turns the answer for depth, time or thickness into dz; a negative top velocity ends the input
 * and stays in the model as its terminating element. offer_model_save relies on that element when
 * it hands the model to write_model_file. Before that it settles the file name and the write mode,
 * with file_exists deciding whether to ask about overwriting.
 */
#include "model/strata_dialogue.h"

#include <sys/stat.h>

#include <iostream>

#include "core/raykite_error.h"
#include "core/read_par.h"
#include "core/terminal.h"
#include "core/text_field.h"
#include "model/model_file.h"
#include "model/rho_of_speed.h"
#include "model/thi.h"

namespace raykite {
namespace {

// One whole number in free format: blank lines are passed over as a list-directed read
// does, and the first item ends at a blank or a comma.
int read_free_integer(std::string_view what) {
    std::string line;
    do {
        if (!std::getline(std::cin, line)) {
            throw raykite_error("strata_setup: standard input ended while waiting for " +
                                std::string(what));
        }
    } while (line.find_first_not_of(" \t\r") == std::string::npos);
    // The loop has made sure that the line holds something. A line that starts with a comma gives
    // an empty item, which is refused below.
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_first_of(" \t\r,", first);
    const std::string item = line.substr(first, last == std::string::npos ? last : last - first);
    const std::size_t digits = item[0] == '+' || item[0] == '-' ? 1 : 0;
    const bool whole =
        item.size() > digits && item.find_first_not_of("0123456789", digits) == std::string::npos;
    // Nine digits at most, sign not counted, so that stoi cannot overflow a 32-bit int: 999999999
    // fits. A sign alone is refused, as no digit follows it.
    if (!whole || item.size() - digits > 9) {
        throw raykite_error("strata_setup: \"" + item + "\" is not a whole number, for " +
                            std::string(what));
    }
    return std::stoi(item);
}

void say_introduction() {
    const std::string hanging(19, ' ');
    for (const std::string& line : {
             std::string("ENTER P- WAVE VELOCITIES(KM/SEC) AND ACCORDING"),
             std::string("TO YOUR PREVIOUS CHOICE ENTER EITHER DEPTH(KM)"),
             std::string("OR 2-WAY TRAVEL TIME(SEC) TO THE BOTTOM OF"),
             std::string("THE LAYER OR THICKNESS(KM)."),
             std::string("*** GIVE VPTOP= NEGATIVE NUMBER TO END .***"),
             std::string(),
             std::string("INITIALLY THE SHEAR VELOCITIES WILL BE SET"),
             std::string("ACCORDING TO THE SPECIFIED VS/VP RATIO, AND THE"),
             std::string("DENSITIES BY:"),
             std::string(),
             std::string("** IOP=1 **"),
             std::string("RHO=1.74*VP**0.25 ,GARDNER ET AL.,GEOPHYSICS 39,"),
             hanging + "P 770-780,1974",
             std::string("** IOP=2 **"),
             std::string("RHO=1.85+0.165*VP ,CHRISTENSEN AND SHAW,GEOPHYS.J.R"),
             hanging + "ASTR.SOC.,P 271-284,1970; BASALT",
             hanging + "SAMPLES AT 1 KBAR.",
             std::string("** IOP=3 **"),
             std::string(" NAFE AND DRAKE, THE SEA VOL.4,PART 1,WILEY-INTER-"),
             std::string("SCIENCES,NEW YORK,1970."),
             std::string(),
             std::string("FOR THE FIRST LAYER VS=0.0, RHO=1.0"),
             std::string(),
         }) {
        say(line);
    }
}

}  // namespace

bool file_exists(const std::string& path) {
    struct stat status {};
    return ::stat(std::string(trimmed(path)).c_str(), &status) == 0;
}

void read_whole_line(std::string_view what, std::size_t width, std::string& line) {
    std::string typed;
    if (!std::getline(std::cin, typed)) {
        throw raykite_error("strata_setup: standard input ended while waiting for " +
                            std::string(what));
    }
    // Cut first and trimmed after, so that blanks left at the end by the cut go too.
    line = std::string(trimmed(std::string_view(typed).substr(0, width)));
    if (cuts_text(typed, width)) {
        say(std::string(what) + " holds at most " + std::to_string(width) +
            " characters: the name typed is cut to " + line);
    }
}

void create_strata(layer_model& model) {
    say("DEFINE THE MODEL USING :");
    say("");
    int input_mode = 2;  // 0 depth, 1 two-way time, otherwise thickness
    read_par_i4("0-DEPTH,1-TWTT(P-WAVE),2-LAYER THICKNESS", input_mode);
    say_introduction();
    float ratio = 0.0f;  // Vs/Vp
    read_par_r4("VS/VP RATIO TO DEFAULT VS?", ratio);
    int iop = 3;
    read_par_i4(" IOP TO DEFINE DENSITIES ?", iop);

    float next_top = 1.5f;        // km/s
    // Used only for depth and time, where answers count from the surface; the thickness mode
    // leaves it at zero.
    float previous_level = 0.0f;  // km or s, at the bottom of the layer above
    float extent = 1.0f;          // km or s; later layers are offered the answer above
    int i = 1;
    for (;; ++i) {
        // Element 25 exists but can only end the model, so the negative vt is set here instead of
        // being asked for, and nl becomes 24.
        if (i > max_layers) {
            say("MODEL IS FULL: 24 LAYERS, INPUT ENDS");
            model.vt[i] = -1.0f;
            break;
        }
        say("LAYER ", i);
        say("");
        model.vt[i] = next_top;
        read_par_r4("VPTOP (KM/SEC) ?", model.vt[i]);
        // Leaves before anything else is asked, with the negative value kept in element i as the
        // terminator.
        if (model.vt[i] < 0.0f) break;
        // A constant-velocity layer unless the user says otherwise.
        model.vb[i] = model.vt[i];
        read_par_r4("VPBOTTOM (KM/SEC) ?", model.vb[i]);
        read_par_r4("DEPTH OR TWTT OR THICKNESS (KM OR SEC)?", extent);

        // These proposals must follow the P velocity answers they are computed from and precede
        // the questions below, which may change them. With a ratio of 0.5, a vt of 4 km/s proposes
        // 2 km/s. An iop other than 1 to 3 leaves the densities as the caller's arrays held them.
        model.vst[i] = ratio * model.vt[i];
        model.vsb[i] = ratio * model.vb[i];
        rho_of_speed(model.vt[i], model.rhot[i], iop);
        rho_of_speed(model.vb[i], model.rhob[i], iop);
        if (i == 1) {  // the first layer is proposed as water
            model.vst[i] = 0.0f;
            model.vsb[i] = 0.0f;
            model.rhot[i] = 1.0f;
            model.rhob[i] = 1.0f;
        }
        read_par_r4("VSTOP (KM/SEC)? (ENTER 0.0 TO DEFINE A FLUID)", model.vst[i]);
        read_par_r4("VSBOTTOM (KM/SEC)? (ENTER 0.0 TO DEFINE A FLUID)", model.vsb[i]);
        read_par_r4("TOP DENSITY (G/CC) ?", model.rhot[i]);
        read_par_r4("BOTTOM DENSITY (G/CC) ?", model.rhob[i]);

        if (input_mode == 0) {
            // Depths of 1.0 and then 2.5 km give thicknesses of 1.0 and 1.5 km.
            model.dz[i] = extent - previous_level;
            previous_level = extent;
        } else if (input_mode == 1) {
            // The time spent in this layer alone, from which thi sets dz using both velocities;
            // these must therefore be final by now.
            const float interval = extent - previous_level;
            previous_level = extent;
            thi(interval, model.vt[i], model.vb[i], model.dz[i]);
        } else {
            model.dz[i] = extent;
        }
        // Proposes a velocity continuous across the interface: a layer ending at 2.0 km/s offers
        // 2.0 as the next top.
        next_top = model.vb[i];
    }
    // Element i is the terminator, so ending at i = 4 means three layers. Its other fields are
    // cleared because they are written to the file with it, while vt must stay negative.
    model.nl = i - 1;
    model.vb[i] = 0.0f;
    model.dz[i] = 0.0f;
    model.vst[i] = 0.0f;
    model.vsb[i] = 0.0f;
    model.rhot[i] = 0.0f;
    model.rhob[i] = 0.0f;
}

void offer_model_save(const layer_model& model) {
    int choice = 1;
    read_par_i4("1- WRITE MODEL IN FILE, 0- NO", choice);
    if (choice == 0) return;
    // Stays so for a name found free, so that a file appearing under it before the write is
    // refused and not replaced.
    model_write_mode mode = model_write_mode::create_new;  // the dialogue's "NEW"
    std::string name;
    for (;;) {
        say("OUTPUT FILE NAME ?? ");
        read_whole_line("the output file name", name_width, name);
        // A name left empty by a stray Enter would lose the model just typed: ask again.
        if (trimmed(name).empty()) continue;
        if (!file_exists(name)) break;
        say("FILE ALREADY EXISTS: 1- OVERWRITE IT,0- TRY AGAIN WITH A NEW NAME");
        // Zero returns to the name question with the mode unchanged; only an explicit 1 permits
        // replacement.
        const int answer = read_free_integer("the answer to the overwrite question");
        if (answer == 0) continue;
        // "UNKNOWN": create or replace. Any other answer keeps "NEW", which then refuses
        // the existing file and leaves it untouched.
        if (answer == 1) mode = model_write_mode::replace;
        break;
    }
    write_model_file(name, model, mode);
}

}  // namespace raykite
