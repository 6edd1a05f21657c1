// The programs of the system by the names that command lines and files use.
//
// Command lines, messages and files name programs as "velmora.exe",
// "KVRPatch.exe" and so on; here the programs have no ".exe" suffix. ProgramFile
// maps such a name (any ASCII case, with or without ".exe") to the program's
// file name; names not in the table give nullopt.
//
//   velmora.exe          velmora            the main program
//   velmoraLauncher.exe  velmoraLauncher    the launcher
//   Fixwright.exe        Fixwright          the patch applier
//   KVRPatch.exe         KVRPatch           retries an interrupted update
//   Kickstand.exe        Kickstand          the restart helper
//   KVRSend.exe          KVRSend            the crash-dump and log uploader
//   Lumenhost.exe        Lumenhost          the lightmap server
//   KVRDiag.exe          KVRDiag            the compatibility test
//   webhelper.exe        webhelper          the browser helper
//
// ResolveProgram turns the program word of a command line (a Windows path text
// such as "velmoraLauncher.exe" or ".\Fixwright.exe") into an absolute path:
// backslashes become '/', a known program name is replaced by its file, and a
// relative path is taken from `baseFolder` (the folder Windows would have
// searched: the current folder or the application folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

std::optional<std::string> ProgramFile(std::u16string_view name);

std::filesystem::path ResolveProgram(std::u16string_view program, const std::filesystem::path& baseFolder);

}  // namespace velmora::platform
