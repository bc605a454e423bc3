/*
 * Builds the CLI11 parser for corvane's four subcommands, binding each option straight to a field
 * of the caller's Options, then fills in what CLI11 cannot: the on/off/default choices from the
 * paired flags, whether --loop was given, which subcommand ran, and the demo's default output. A
 * first word that names no subcommand is caught before CLI11 parses, so the error can list the
 * valid ones.
 */
#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/export_run.h"
#include "host/module.h"
#include "plugin/version.h"

namespace {

// A side of the output picture, checked as typed, before CLI11 reads it.
const CLI::Validator kPixels(
    [](std::string& text) -> std::string {
      // At most five digits keeps strtol well below overflow (99999 at most); "", "12a" and
      // "070000" fail here, "0" fails as the value 0.
      bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
      long value = digits ? strtol(text.c_str(), nullptr, 10) : 0;
      return value >= 1 && value <= 65535 ? "" : text + " is not a number of pixels from 1 to 65535";
    },
    "PIXELS");

// The first word that is no option nor an option's value, when it names no
// subcommand of `app`; empty otherwise.
std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // The module's path is skipped so that "--module lib.so export" finds export; only the first
    // remaining word is checked, so the subcommand's own arguments are never looked at.
    if (word == "--module") ++i;
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      if (command->get_name() == word) return {};
    return word;
  }
  return {};
}

// A flag pair's count (the last one given: 1, -1; 0: neither) as a choice.
Choice ToChoice(int flag) { return flag > 0 ? Choice::kOn : flag < 0 ? Choice::kOff : Choice::kDefault; }

}  // namespace

int ParseCommandLine(int argc, char** argv, Options* options) {
  Options& o = *options;
  CLI::App app{"corvane: turns video into animated PNG through the Corvane plug-in module"};
  app.set_version_flag("--version", "corvane " CORVANE_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the global options after the subcommand too
  // Set before the option is added, so capture_default_str shows this path in --help.
  o.module_path = DefaultModulePath();
  app.add_option("--module", o.module_path, "plug-in module to load")->capture_default_str();
  app.add_flag("-q,--quiet", o.quiet, "print nothing but errors");

  CLI::App* exporter = app.add_subcommand("export", "export a video as an animated PNG");
  exporter->add_option("INPUT", o.input, "video, animation or image sequence (frames/%04d.png); - for standard input")
      ->required();
  exporter->add_option("-o,--output", o.output, "APNG file to write; - for standard output")->required();
  // A paired flag counts +1 for its plain form and -1 for its "no-" form; with TakeLast, "--alpha
  // --no-alpha" leaves -1, which ToChoice turns into off.
  int alpha = 0, opacity = 0;
  exporter->add_flag("--alpha,!--no-alpha", alpha,
                     "require the input's alpha channel, for a transparent animation (kept by default when "
                     "the input has one); --no-alpha flattens it")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last of the two says
  exporter->add_option("--fps", o.fps, "output frame rate (30, 29.97, 30000/1001); default: the input's");
  exporter->add_flag("--no-autorotate", o.no_autorotate, "keep the stored orientation, ignoring the display rotation");
  exporter->add_option("--width", o.width, "output width; alone, the height follows the picture's shape")
      ->check(kPixels);
  exporter->add_option("--height", o.height, "output height; alone, the width follows the picture's shape")
      ->check(kPixels);
  exporter->add_flag("--stored-size", o.stored_size,
                     "keep the stored frame size where pixels are not square (by default the picture is "
                     "stretched to the shape a player shows)");
  exporter->add_option("--start", o.start, "start at TIME (seconds or [HH:]MM:SS[.frac])");
  CLI::Option* duration = exporter->add_option("--duration", o.duration, "export TIME's worth only");
  // Giving both --end and --duration is a parse error.
  exporter->add_option("--end", o.end, "end at TIME")->excludes(duration);
  exporter->add_option("--range", o.range, "export frames START-END only (from 0, both included)");

  CLI::App* demo = app.add_subcommand("demo", "export the built-in animated clip, no input needed");
  demo->add_option("-o,--output", o.output, "APNG file to write; - for standard output");
  // Both subcommands bind these options to the same fields; only one subcommand is parsed, so they
  // never clash.
  for (CLI::App* command : {exporter, demo}) {
    command->add_option("--loop", o.loop, "times the animation plays, 0: forever (this export only)");
    command->add_flag("--opacity,!--no-opacity", opacity,
                      "the right half of each frame is the left half's opacity (--no-opacity: it is not); "
                      "for this export only, otherwise the stored setting applies")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command->add_flag("-y,--overwrite", o.overwrite, "replace the output if it exists");
  }
  CLI::App* config = app.add_subcommand("config", "edit the stored settings in the module's dialog");
  app.add_subcommand("settings", "print the stored settings");

  // Checked before parsing, so that the message names the valid subcommands.
  std::string unknown = UnknownSubcommand(app, argc, argv);
  if (!unknown.empty()) {
    fprintf(stderr, "corvane: no subcommand %s: export, demo, config or settings (corvane --help)\n", unknown.c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or version text and returns 0.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    fprintf(stderr, "corvane: %s (corvane --help lists the options)\n", e.what());
    return kExitUsage;
  }
  // Counted rather than read from o.loop, since 0 is a real value (forever) and cannot mark "not
  // given".
  o.loop_given = exporter->count("--loop") + demo->count("--loop") > 0;
  o.alpha = ToChoice(alpha);
  o.opacity = ToChoice(opacity);
  // A subcommand is required, so when none of the other three ran, settings did.
  o.command = *exporter ? Command::kExport : *demo ? Command::kDemo : *config ? Command::kConfig : Command::kSettings;
  // --output is required for export but optional for demo.
  if (*demo && o.output.empty()) o.output = "demo.png";
  // -1 tells the caller to go on with o.command.
  return -1;

}
