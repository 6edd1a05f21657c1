#include "PatchLibrary.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "PatchFormat.h"

namespace velmora::patchlib {

namespace {

bool ReadWhole(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string PatchPath(const std::string& commandLine) {
    size_t i = commandLine.find_first_not_of(' ');
    if (i == std::string::npos) return {};
    if (commandLine[i] == '"') {
        size_t end = commandLine.find('"', i + 1);
        return end == std::string::npos ? std::string() : commandLine.substr(i + 1, end - i - 1);
    }
    size_t end = commandLine.find(" /", i);
    return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

}  // namespace

uint32_t ApplyPatch(const char* commandLine, PatchCallback callback, uint32_t /*mode*/) {
    std::string patchFile = commandLine ? PatchPath(commandLine) : std::string();
    if (patchFile.empty()) return kBadCommandLine;
    std::string patch;
    if (!ReadWhole(patchFile, patch)) return kCannotReadPatch;
    std::vector<FileChange> changes;
    std::string error;
    if (!ParsePatch(patch, changes, error)) return kBadPatch;

    uint32_t count = static_cast<uint32_t>(changes.size());
    if (callback) callback(6, &count);
    std::vector<std::filesystem::path> temps;
    auto discard = [&] {
        std::error_code ec;
        for (const auto& t : temps) std::filesystem::remove(t, ec);
    };
    for (const FileChange& change : changes) {
        if (callback) callback(7, nullptr);
        if (change.kind == ChangeKind::Delete) continue;
        std::filesystem::path target = change.path;
        std::string old;
        if (change.kind == ChangeKind::Delta && !ReadWhole(target, old)) {
            discard();
            return kFileMismatch;
        }
        std::error_code ec;
        if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
        std::filesystem::path temp = target.string() + ".vlpatch.tmp";
        FILE* out = std::fopen(temp.c_str(), "wbx");
        if (!out) {
            discard();
            return kCannotWrite;
        }
        temps.push_back(temp);
        bool ok = DecodeEntry(
            change, old, [&](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), out) == piece.size(); },
            [&](uint32_t fraction) {
                if (callback) callback(5, &fraction);
            },
            error);
        bool wrote = std::fflush(out) == 0;
        wrote = std::fclose(out) == 0 && wrote;
        if (!ok || !wrote) {
            discard();
            return ok ? kCannotWrite : kFileMismatch;
        }
    }
    // Every file is ready: put them in place.
    size_t next = 0;
    for (const FileChange& change : changes) {
        std::error_code ec;
        if (change.kind == ChangeKind::Delete) {
            std::filesystem::remove(change.path, ec);
            continue;
        }
        std::filesystem::rename(temps[next++], change.path, ec);
        if (ec) {
            discard();
            return kCannotWrite;
        }
    }
    return 0;
}

}  // namespace velmora::patchlib
