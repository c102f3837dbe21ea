/*
 * Turns the command line of chiptoon-render into one action and its settings. parse first lets
 * getopt_long collect the options, checking each value as it comes, then tests the combination of
 * options and operands, and only then settles the action, so a caller looks at action before
 * anything else. Paths and names are kept as pointers into argv, which has to outlive the
 * RenderOptions. parse sets only what the arguments mention and relies on the member defaults for
 * the rest, so it wants a fresh object; it also uses getopt's process-wide state, so two calls
 * must not overlap.
 */
#include "RenderOptions.h"

#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "../common/AudioFormat.h"

// The header's extern declaration gives this constant external linkage; a const at namespace scope
// would otherwise be private to its source file. Rates, block size and limits are literal text
// here and have to be kept in step with the code by hand.
const char* const RENDER_USAGE =
    "Usage: chiptoon-render [--seconds S] [--loop] SONG [OUT]\n"
    "       chiptoon-render [--seconds S] [--loop] --out-dir DIR SONG...\n"
    "       chiptoon-render --trace-writes [--seconds S] [--loop] SONG [OUT]\n"
    "       chiptoon-render --info [--json] SONG...\n"
    "       (each form takes --track N and --machine M; the first two --stereo\n"
    "       and --pan P; --out-dir also takes --all-tracks)\n"
    "Renders a chip-music song file as signed 16-bit samples at 44100 Hz, mono\n"
    "unless --stereo.\n"
    "  SONG         a song file, packed (LHA, ICE) or not; '-': read it from\n"
    "               standard input. Kinds: YM register dumps (YM2! to YM6!),\n"
    "               Digi-Mix (MIX1), sample trackers (YMT1, YMT2), SNDH (68000\n"
    "               programs of the Atari ST and STE) and .ay (Z80 programs of\n"
    "               the ZX Spectrum 128 and the Amstrad CPC)\n"
    "  OUT          a WAV file to write; '-' or none: raw little-endian samples\n"
    "               on standard output (never to a terminal). A WAV is written\n"
    "               beside OUT and renamed over it only when complete\n"
    "  --seconds S  stop after S seconds of output, in whole blocks of 4096 samples;\n"
    "               an SNDH or .ay track of unknown length renders 3 minutes\n"
    "               without it\n"
    "  --loop       play the song's loop without end; needs --seconds\n"
    "  --track N    play track N (from 1) instead of the song's default track\n"
    "  --stereo     two channels, left and right (raw: interleaved); SNDH songs\n"
    "               on an STE give the STE's two sides, .ay songs their AY\n"
    "               channels panned (see --pan), others mono on both\n"
    "  --pan P      with --stereo: where a .ay song's channels A, B, C go: abc\n"
    "               (the default: A left, B centre, C right), acb (A left, C\n"
    "               centre, B right) or mono (the mono mix on both sides)\n"
    "  --machine M  the machine SNDH songs run on: ste (the default) or st\n"
    "  --out-dir DIR  render each SONG to DIR/NAME.wav, NAME being the song's file\n"
    "               name without its last extension; refuses names that collide\n"
    "               and never overwrites a SONG; a song that fails does not stop\n"
    "               the others (exit status 1)\n"
    "  --all-tracks with --out-dir: every track of each song, to DIR/NAME-N.wav\n"
    "  --trace-writes  print the song's sound-chip register writes instead of\n"
    "               samples, one line each: CYCLE REGISTER VALUE in decimal, CYCLE\n"
    "               counting the 8021247 Hz clock of an Atari ST from the start\n"
    "               (for .ay songs the Z80's T-states from the start of init, at\n"
    "               3546900 Hz on the Spectrum 128, 4000000 Hz on the CPC);\n"
    "               Digi-Mix and tracker songs make none\n"
    "  --info       print each song's texts, duration and tracks, render nothing;\n"
    "               with several songs each block starts with 'file: SONG'\n"
    "  --json       with --info: one JSON object per song and line, keys file,\n"
    "               name, author, comment, type, player, durationMs, seekable,\n"
    "               track, tracks, year, ripper, converter, timer, rateHz, flags,\n"
    "               unemulated, machine, or file and error for a song that fails\n"
    "               to load\n"
    "  --help       show this text\n"
    "  --version    show the program version\n";

namespace {

// Long enough for any use, short enough that sample counts stay exact.
const double MAX_SECONDS = 360000.0;

// Codes start at 1 and stay far below '?' (63 in ASCII), which getopt_long returns for a faulty
// option; -1 is its end mark.
enum OptionCode {
    SECONDS = 1,
    LOOP,
    INFO,
    JSON,
    OUT_DIR,
    TRACK,
    ALL_TRACKS,
    TRACE_WRITES,
    STEREO,
    MACHINE,
    PAN,
    HELP,
    VERSION
};

// The null third field makes getopt_long return the code in the fourth, and the all-zero entry
// ends the table. Unambiguous beginnings are accepted too: --sec works as --seconds, while --trac
// fits both --track and --trace-writes and is refused. A new name can thus make a short form
// ambiguous.
const struct option LONG_OPTIONS[] = {
    {"seconds", required_argument, nullptr, SECONDS},
    {"loop", no_argument, nullptr, LOOP},
    {"info", no_argument, nullptr, INFO},
    {"json", no_argument, nullptr, JSON},
    {"out-dir", required_argument, nullptr, OUT_DIR},
    {"track", required_argument, nullptr, TRACK},
    {"all-tracks", no_argument, nullptr, ALL_TRACKS},
    {"trace-writes", no_argument, nullptr, TRACE_WRITES},
    {"stereo", no_argument, nullptr, STEREO},
    {"machine", required_argument, nullptr, MACHINE},
    {"pan", required_argument, nullptr, PAN},
    {"help", no_argument, nullptr, HELP},
    {"version", no_argument, nullptr, VERSION},
    {nullptr, 0, nullptr, 0},
};

// Parses a positive, finite number of seconds into a sample count;
// 0 when the text is not one.
uint64_t parseSeconds(const char* text) {
    char* end = nullptr;
    const double seconds = strtod(text, &end);
    // The comparisons are written negated so that NaN, for which both are false, is refused as
    // well; the upper bound also stops infinity. Text after the number, as in "5s", leaves *end
    // non-zero. Forms strtod knows, such as 1e3, pass.
    if (end == text || *end != '\0' || !(seconds > 0.0) || !(seconds <= MAX_SECONDS)) {
        return 0;
    }
    // Rounding up gives even the shortest accepted time one sample, which keeps 0 free to mean an
    // error. At 44100 Hz, 1.5 gives 66150 samples, and the longest time gives 15876000000, more
    // than 32 bits hold.
    return uint64_t(ceil(seconds * AUDIO_SAMPLE_RATE));
}

// Parses a track number, 1 to 2^31 - 1, written in decimal digits only;
// 0 when the text is not one.
int32_t parseTrack(const char* text) {
    const int32_t MAX_TRACK = 0x7FFFFFFF;
    int64_t track = 0;
    if (*text == '\0') {
        return 0;
    }
    for (const char* digit = text; *digit; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return 0;
        }
        track = track * 10 + (*digit - '0');
        // Checking after each digit keeps the 64-bit sum from overflowing, however long the text:
        // it never exceeds 2147483647 * 10 + 9. So 2147483648 gives 0, and 007 gives 7.
        if (track > MAX_TRACK) {
            return 0;
        }
    }
    return int32_t(track);
}

// The machines --machine takes, by the names songSetMachine knows.
const char* const MACHINE_NAMES[] = {"st", "ste"};

// Exact and case-sensitive: STE is refused.
bool isMachineName(const char* text) {
    for (const char* name : MACHINE_NAMES) {
        if (strcmp(text, name) == 0) {
            return true;
        }
    }
    return false;
}

// The layouts --pan takes, by the names songSetPanning knows.
const char* const PANNING_NAMES[] = {"abc", "acb", "mono"};

bool isPanningName(const char* text) {
    for (const char* name : PANNING_NAMES) {
        if (strcmp(text, name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void RenderOptions::parse(int argc, char** argv) {
    bool wantInfo = false;
    bool wantTrace = false;
    bool secondsGiven = false;
    // Keeps getopt from printing messages of its own; the caller gets the reason in problem
    // instead.
    opterr = 0;
    // optind is global and keeps its value between calls, so scanning is set back to the first
    // argument after the program name.
    optind = 1;
    for (;;) {
        // With no short options, something like -x ends in the default case, but a lone "-" counts
        // as an operand. The GNU getopt_long moves operands behind the options, so options may
        // also follow the song; "--" ends the options, which lets a song name begin with dashes.
        const int code = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr);
        if (code == -1) {
            break;
        }
        switch (code) {
            case SECONDS:
                secondsGiven = true;
                // A repeated option overwrites the earlier value, so the last one counts.
                samplesWanted = parseSeconds(optarg);
                if (samplesWanted == 0) {
                    action = Refuse;
                    problem = "--seconds needs a positive number of seconds, at most 360000";
                    return;
                }
                break;
            case LOOP: loop = true; break;
            case INFO: wantInfo = true; break;
            case JSON: json = true; break;
            case OUT_DIR: outDir = optarg; break;
            case TRACK:
                track = parseTrack(optarg);
                if (track == 0) {
                    action = Refuse;
                    problem = "--track needs a track number: 1, 2, ...";
                    return;
                }
                break;
            case ALL_TRACKS: allTracks = true; break;
            case TRACE_WRITES: wantTrace = true; break;
            case STEREO: stereo = true; break;
            case MACHINE:
                if (!isMachineName(optarg)) {
                    action = Refuse;
                    problem = "--machine needs st or ste";
                    return;
                }
                machine = optarg;
                break;
            case PAN:
                if (!isPanningName(optarg)) {
                    action = Refuse;
                    problem = "--pan needs abc, acb or mono";
                    return;
                }
                panning = optarg;
                break;
            // Returns before the combination checks, so --json --help still shows the help; a bad
            // value standing before --help has already been refused.
            case HELP: action = ShowHelp; return;
            case VERSION: action = ShowVersion; return;
            // Also reached for an ambiguous short form, or a value given to an option that takes
            // none.
            default:
                action = Refuse;
                problem = "unknown option, or an option without its value";
                return;
        }
    }
    // optind now stands at the first operand: with --track 2 a.ym b.wav, argc is 5 and optind 3,
    // leaving 2 operands.
    const int operands = argc - optind;
    songPaths = argv + optind;
    songCount = operands;
    const char* conflict = nullptr;
    // Only the first conflict found is reported, so the order of the tests decides which message a
    // command line with several faults gets.
    if (json && !wantInfo) {
        conflict = "--json goes with --info";
    } else if (wantInfo && outDir) {
        conflict = "--info renders nothing: it does not go with --out-dir";
    } else if (wantTrace && (wantInfo || outDir)) {
        conflict = "--trace-writes prints one song's writes: it does not go with --info or --out-dir";
    } else if (stereo && (wantInfo || wantTrace)) {
        conflict = "--stereo goes with rendered samples, not with --info or --trace-writes";
    } else if (panning && !stereo) {
        conflict = "--pan places the AY's channels on two sides: it goes with --stereo";
    } else if (allTracks && !outDir) {
        conflict = "--all-tracks goes with --out-dir";
    } else if (allTracks && track != 0) {
        conflict = "--track and --all-tracks do not go together";
    } else if (operands < 1) {
        conflict = "no SONG given";
    } else if (!wantInfo && !outDir && operands > 2) {
        conflict = "too many arguments";
    } else if (loop && !secondsGiven) {
        conflict = "--loop never ends by itself: give --seconds too";
    }
    // Without --info or --out-dir the second operand is OUT, where "-" means standard output, so
    // only the first is examined: "- -" reads standard input once and is accepted.
    const int songsGiven = wantInfo || outDir ? operands : 1;
    int fromStandardInput = 0;
    // The conflict test also protects the array access: with no operands songPaths[0] is argv's
    // closing null, which strcmp must not get, but "no SONG given" or an earlier conflict has then
    // been set.
    for (int i = 0; i < songsGiven && !conflict; ++i) {
        fromStandardInput += isStandardInput(songPaths[i]) ? 1 : 0;
    }
    if (!conflict && fromStandardInput > 0 && outDir) {
        conflict = "standard input has no file name for --out-dir: give the song as a file";
    } else if (!conflict && fromStandardInput > 1) {
        conflict = "standard input can be read only once";
    }
    if (conflict) {
        action = Refuse;
        problem = conflict;
        return;
    }
    if (wantInfo) {
        action = ShowInfo;
    } else if (outDir) {
        action = RenderToFolder;
    } else {
        // Drops OUT from the count taken above, so that it is not treated as a second song.
        songCount = 1;
        outPath = operands == 2 ? argv[optind + 1] : nullptr;
        action = wantTrace ? TraceWrites : Render;
    }
}

// Only the exact "-" counts; a file of that name can be given as ./-.
bool isStandardInput(const char* songPath) { return strcmp(songPath, "-") == 0; }

// Returns either the argument itself or a string literal, so the caller has nothing to free.
const char* loadablePath(const char* songPath) {
    // The loader reads streams to their end, so standard input loads
    // through its device path like any pipe.
    return isStandardInput(songPath) ? "/dev/stdin" : songPath;
}

// Meaningful for Render and TraceWrites, the actions for which parse sets outPath; for the others
// it stays null and the answer is true.
bool RenderOptions::writesToStandardOutput() const {
    return !outPath || strcmp(outPath, "-") == 0;
}
