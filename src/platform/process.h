#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the running process is and how it meets its host: where it was
// started from, its arguments, its memory habits, its text line ends and its
// standard streams.
namespace orvane {

// The folder that holds the running executable: the path it was started by
// on Windows, with symbolic links resolved on POSIX.
// Throws std::system_error when the host cannot tell.
std::filesystem::path executable_dir();

// The name of this computer, as its administrators know it: the NetBIOS
// name on Windows ("FINANCE-PC01"), the host name elsewhere. "" when the
// host will not tell. Never fails.
std::string host_name();

// The program's arguments after its own name, in UTF-8: on Windows read
// again from the wide command line, since `argv` holds them in the ANSI
// code page and loses what that cannot show.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Makes the memory of large buffers (a fetched message, a decoded
// attachment) stay with the process when they are freed, so that the next
// message reuses it. Handed back to the system and asked for again, every
// page of it costs a fault, and on a virtual machine the faults took three
// quarters of the time of filing big attachments. A run ends after one pass,
// so keeping the memory holds it no longer than the largest message needs.
// Call once at start, before the first large allocation. Never fails.
void reuse_freed_memory();

// The host's text line end: "\n" on POSIX, "\r\n" on Windows.
extern const std::string_view kTextLineEnd;

// The text with every line feed written as the host's line end, so that a
// message of several lines reads the same as the record ends around it.
std::string with_platform_line_ends(std::string_view text);

// Writes UTF-8 text to standard error at once, unbuffered. On a Windows
// console the text goes in as UTF-16, so Chinese reads right whatever the
// console's code page; redirected to a file or a pipe it stays UTF-8 bytes on
// every host. Nothing happens when the process has no standard error. Throws
// std::system_error when the write fails.
void write_standard_error(std::string_view utf8);

// The same for standard output, for the reports of the companion tools.
void write_standard_output(std::string_view utf8);

}  // namespace orvane
