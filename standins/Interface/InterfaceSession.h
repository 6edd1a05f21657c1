// Session files of the user-interface stand-in: what a user does, one step a line, so
// that the program runs a whole session without a screen.
//
//   # a comment; blank lines are skipped
//   insert <component> [type <n>] [room] [at <x> <y> <z>] [name "<text>"]
//   wait-download [<seconds>]      (default 120)
//   save <file>                    a plain file name (the home is saved in the homes
//                                  folder); quote it when it holds blanks
//   quit
//
// `insert` places the component through the main task's InsertComponent and drops it
// where it stands; `wait-download` waits until the download manager reports the
// inserted component's files complete (at once when they were present); `save` saves
// the home through the home manager; `quit` ends the program.
//
// ParseSession reads UTF-8 text of at most kMaxBytes with at most kMaxSteps steps; it
// never throws, and a line it cannot read is an error value naming the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

struct SessionStep {
    enum class Kind { Insert, WaitDownload, Save, Quit };
    Kind kind = Kind::Quit;
    // insert
    int32_t component = 0;
    int32_t componentType = 1;
    bool room = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::u16string name;
    // wait-download
    double seconds = 120.0;
    // save
    std::u16string file;
};

struct Session {
    std::vector<SessionStep> steps;
};

struct SessionError {
    int line = 0;  // 1-based; 0 for the file as a whole
    std::string message;
};

constexpr std::size_t kMaxSessionBytes = 64 * 1024;
constexpr std::size_t kMaxSessionSteps = 1000;
constexpr double kMaxWaitSeconds = 24.0 * 3600.0;

struct SessionReadResult {
    std::optional<Session> session;
    SessionError error;
};

SessionReadResult ParseSession(std::string_view text);
// Reads and parses a session file (a path of this machine).
SessionReadResult ReadSessionFile(const std::string& path);

}  // namespace velmora::ui
