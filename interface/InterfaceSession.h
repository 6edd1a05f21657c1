// Session files of the user-interface stand-in: what a user does, one step a line, so
// that the program runs a whole session without a screen. The grammar and the verb
// table are at the top of InterfaceSession.cpp; `SessionVerbs` lists every verb with
// the shape of its arguments.
//
// ParseSession reads UTF-8 text of at most kMaxSessionBytes with at most
// kMaxSessionSteps steps; it never throws, and a line it cannot read is an error value
// naming the line (bytes that are not printable are shown as \xNN escapes). A session
// without a single step is refused. ReadSessionFile also refuses a folder and a file it
// cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui {

struct SessionStep {
    enum class Kind {
        Insert, WaitDownload, Wait, New, Load, Merge, Save, Undo, Redo, Tool, Select, Delete, Flip, Group, Level,
        Display, DialogMode, Screenshot, Minimise, Login, Ask, Options, GetOption, SetOption, Print, Slideshow, Dialog, ShareUpload, ShareFetch, UploadVideo, WaitVideo, UnitTests, SetSlot, Quit,
        Key, Type, Move, Click, Drag, Wheel, Window, Resize,
        // the home model's remaining actions (InterfaceModelVerbs.h)
        Search, Paint, QuickSave, QuickLoad, SaveRoom, CancelDownload, Camera, AddLevel, RemoveLevel,
        AcceptRestart, AcceptUpdate, HideMessage, TestSuite, OpenLink,
        AddObjects
    };
    Kind kind = Kind::Quit;
    int line = 0;                   // where the step stands in its file (1-based)
    // The arguments as the shape check read them, each list in the order of its tokens;
    // what runs the step reads these and never the words again.
    std::vector<int32_t> integers;     // <int>
    std::vector<std::string> choices;  // a|b|c: the word chosen
    std::vector<std::string> texts;    // <text>, <id>, <keys>
    // insert
    int32_t component = 0;
    int32_t componentType = 1;
    bool room = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::u16string name;
    // <seconds>: the default where it is optional (wait-download, wait-video)
    double seconds = 120.0;
    // <file>: a plain file name (save, load, merge, upload-video, open-link)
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

// One verb of the language: its word, its step and the shape of its arguments (see the
// grammar in InterfaceSession.cpp).
struct SessionVerb {
    std::string_view word;
    SessionStep::Kind kind;
    std::string_view shape;
};
const std::vector<SessionVerb>& SessionVerbs();

SessionReadResult ParseSession(std::string_view text);
// Reads and parses a session file (a path of this machine).
SessionReadResult ReadSessionFile(const std::string& path);

// `text` with every byte that is not printable ASCII or UTF-8 shown as \xNN.
std::string Printable(std::string_view text);

}  // namespace velmora::ui
