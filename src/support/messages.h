#pragma once
// The closed set of texts a run may end with, as printf formats for fatal(). Each is a constant
// array, not a pointer, so that the compiler still checks the arguments against it. The tests and
// the fuzz targets take the set from here: a message outside it is a finding.

namespace trackrev::messages {

// Command line and run set-up (src/run).
inline constexpr char usage[] = "Usage: %s [ source file/directory [ destination directory ]]\n";
inline constexpr char dest_exists[] = "%s: already exists\n";
inline constexpr char not_a_directory[] = "%s: not a directory\n";
inline constexpr char default_dest_exists[] = "Directory %s: already exists\n";
inline constexpr char not_a_track[] = "%s: not a valid track directory\n(%s.trk or %s.dat must exist)\n";
inline constexpr char archive_too_large[] = "%s: new archive would be larger than 2 GiB\n";
inline constexpr char name_too_long[] = "%s: new track name too long for the archive (at most 8 characters)\n";
inline constexpr char no_current_dir[] = "Can't get current directory name (error %d)\n";
// A new track, a batch's --into folder or its --log file that would be written into a track being
// read: the path as given, then the track.
inline constexpr char inside_source[] = "%s: inside the source track %s\n";
// What the system refused that no other message tells (a thread that cannot be started): its
// own words and number.
inline constexpr char system_failure[] = "%s (error %d)\n";

// The command-line parser's refusals (src/run), naming the program and the argument as typed.
inline constexpr char batch_usage[] = "Usage: %s --batch [--check] [-j N] [--into DIR] [--log FILE] PATH...\n";
inline constexpr char unknown_option[] = "%s: unknown option %s (see %s --help)\n";
inline constexpr char batch_only[] = "%s: %s goes only with --batch (see %s --help)\n";
inline constexpr char single_only[] = "%s: %s does not go with --batch (see %s --help)\n";
inline constexpr char title_one_line[] = "%s: --title needs one line of text (see %s --help)\n";
inline constexpr char list_and_check[] = "%s: --list and --check do not go together (see %s --help)\n";
inline constexpr char needs_value[] = "%s: %s needs a value (see %s --help)\n";
inline constexpr char given_twice[] = "%s: %s given twice\n";
inline constexpr char jobs_out_of_range[] = "%s: -j %s: the number of tracks at a time must be from 1 to %d\n";

// Directory conversion (src/run).
inline constexpr char cannot_list[] = "Can't read directory %s (error %d)\n";
inline constexpr char listed_file_gone[] = "Can't open file %s (error %d)\n";

// Files and memory (src/support, and the archive's own reads).
inline constexpr char allocation[] = "Error allocating %d bytes of memory\n";
inline constexpr char make_dir[] = "Error %d creating directory %s\n";
inline constexpr char seek[] = "Error seeking to position %ld in file %s\n";
inline constexpr char short_read[] = "Error reading %d bytes from file %s\n";
inline constexpr char short_write[] = "Error writing %d bytes to file %s\n";
inline constexpr char cannot_open[] = "Can't open %s (error %d)\n";
inline constexpr char cannot_create[] = "Can't create file %s (error %d)\n";
inline constexpr char no_length[] = "Can't get length of file %s (error %d)\n";

// Byte cursor and text buffer: any converter.
inline constexpr char end_of_buffer[] = "Unexpected end of file buffer\n";
inline constexpr char expected_tag[] = "Expected %.4s from file, got %.4s\n";
inline constexpr char buffer_overflow[] = "Buffer overflow!\n";

// Layout header (src/layout).
inline constexpr char no_layout[] = "Can't read file %s from directory %s or from %s/%s.dat\n";
inline constexpr char bad_layout[] = "%s: TRAK bad file format\n";

// Models (src/model).
inline constexpr char model_too_short[] = "3do data too short\n";
inline constexpr char model_section[] = "Unsupported section type %.4s in 3do file\n";
inline constexpr char primitive_offset[] = "Primitive offset %d in 3do file out of range\n";
inline constexpr char primitive_type[] = "Unsupported primitive type %d in 3do file\n";
inline constexpr char plane_range[] = "Error in track 3do - plane %d out of range\n";
inline constexpr char no_prims_or_planes[] = "Track 3do with no primitives or no planes\n";
inline constexpr char track_model_shape[] = "Unrecognised track 3do file format\n";

// Page bitmap (src/sidefiles).
inline constexpr char bmhd_length[] = "Unsupported BMHD segment length %d\n";
inline constexpr char bitmap_type[] = "Only type 3 bitmaps supported in .pbf files\n";

}  // namespace trackrev::messages
