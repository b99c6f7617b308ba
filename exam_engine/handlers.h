#pragma once
// One entry point per command. Each takes the arguments after the command word,
// writes its result line (or failure output) and returns the exit status.
// A handler may also throw: the dispatcher then writes that command's failure
// output for it (see dispatcher.cpp).
#include "cli.h"

namespace ee::cli {

int run_split(const Args& args);             // cmd_split.cpp
int run_split_image(const Args& args);       // cmd_split.cpp
int run_crop(const Args& args);              // cmd_crop.cpp
int run_detect_table_box(const Args& args);  // cmd_table_box.cpp
int run_generate_figures(const Args& args);  // cmd_figures.cpp
// The engine mode generate-figures runs in: the token after the first
// "--engine-mode" anywhere, "publisher" when there is none.
std::string generate_figures_engine_mode(const Args& args);  // cmd_figures.cpp
int run_scan_fonts(const Args& args);        // cmd_fonts.cpp
int run_deskew_image(const Args& args);      // cmd_deskew.cpp
int run_autocrop(const Args& args);          // cmd_autocrop.cpp

// What each command takes, beside its handler: the help text, the option
// scan and the warnings about ignored arguments all read these.
const CommandSpec& split_spec();
const CommandSpec& split_image_spec();
const CommandSpec& crop_spec();
const CommandSpec& detect_table_box_spec();
const CommandSpec& generate_figures_spec();
const CommandSpec& scan_fonts_spec();
const CommandSpec& deskew_image_spec();
const CommandSpec& autocrop_spec();

}  // namespace ee::cli
