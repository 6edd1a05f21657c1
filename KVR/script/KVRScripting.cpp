/*
 * Runs a script file in a script machine and supplies the native functions that scripts can call.
 * ExecuteScript loads and checks the whole text before the machine sees it, and copies the
 * machine's log to the channel when the run fails. The functions share one path: StringParams
 * fetches the arguments, the platform or database layer does the work, and GM_OK or GM_EXCEPTION
 * goes back to the machine. The step limit outlives a single run and is read when ExecuteScript
 * starts, so it must be set before that call.
 */
#include "KVRScripting.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRFileExists.h"
#include "KVR/database/KVRDBConnectionSQLite.h"
#include "KVR/database/KVRDatabaseSystem.h"
#include "Pyx/PyxBasis/PyxException.h"
#include "Pyx/PyxBasis/PyxFile.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "platform/FileOps.h"
#include "platform/MessageBox.h"
#include "platform/PathText.h"
#include "platform/ShellOpen.h"

namespace {

Pyx::LogClient* Log() {
    static Pyx::LogClient* client = Pyx::Log::GetClient(u"KVRScriptFunctions");
    return client;
}

void LogError(const std::string& text) {
    // The text is an argument and not the format itself, so a percent sign in a path or message is
    // printed as it stands.
    Log()->OutputString(Pyx::LogClient::LevelError, u"%hs", text.c_str());
}

// The string parameters a function needs: false (an exception for the script)
// when fewer are given (logged by the thread) or one is no string.
bool StringParams(gmThread* thread, int count, const char* (&out)[2]) {
    if (!thread->CheckParamCount(count)) return false;
    // The array has two slots, so count must not exceed 2. Callers that need one string still pass
    // a two-element array to fit the reference type.
    for (int n = 0; n < count; ++n) {
        out[n] = thread->ParamString(n);
        if (!out[n]) return false;
    }
    return true;
}

// A file operation's answer to the script; a failure logs the system's reason.
int Answer(const velmora::platform::Status& status) {
    if (status.ok()) return GM_OK;
    LogError(status.message);
    return GM_EXCEPTION;
}

}  // namespace

// The length 7 also stands in the header and in the RegisterLibrary call; a new function must
// change all three.
const gmFunctionEntry KVRScripting::functionTable[7] = {
    {"ExecuteSQL", &KVRScripting::ExecuteSQL},   {"CopyFile", &KVRScripting::CopyFile},
    {"FileExists", &KVRScripting::FileExists},   {"MoveFile", &KVRScripting::MoveFile},
    {"DeleteFile", &KVRScripting::DeleteFile},   {"DisplayMessage", &KVRScripting::DisplayMessage},
    {"ExecuteFile", &KVRScripting::ExecuteFile},
};

namespace {
uint64_t stepLimit = KVRScripting::kDefaultStepLimit;
}  // namespace

// Zero selects the default of 100000000 steps, so it cannot be used to switch the limit off.
void KVRScripting::SetStepLimit(uint64_t steps) { stepLimit = steps == 0 ? kDefaultStepLimit : steps; }
uint64_t KVRScripting::GetStepLimit() { return stepLimit; }

bool KVRScripting::ExecuteScript(const Pyx::PString& path) {
    // The machine is local to the call, so one script's globals do not reach the next.
    gmMachine machine;
    machine.SetStepLimit(stepLimit);
    machine.RegisterLibrary(functionTable, 7);
    if (path.IsNull()) return false;
    Pyx::File file;
    if (file.Open(path.Text(), Pyx::File::kReadDetect) != Pyx::File::RES_OK) return false;
    std::vector<char> text;
    std::size_t done = 0;
    try {
        const int64_t size = file.Size();
        if (size < 0) return false;
        // One extra byte, already NUL, ends the text. An empty file gives just that byte and the
        // loop below does not run.
        text.assign(static_cast<std::size_t>(size) + 1, '\0');
        while (done < static_cast<std::size_t>(size)) {
            // Read may deliver less than asked. With a size of 10 and a first read of 6, the next
            // pass asks for 4 bytes at offset 6.
            const std::size_t n = file.Read(text.data() + done, static_cast<std::size_t>(size) - done);
            if (n == 0 || n == static_cast<std::size_t>(-1)) break;
            done += n;
        }
    } catch (const Pyx::Exception& e) {
        LogError(std::string("cannot read the script: ") + Pyx::Utf16ToUtf8(e.GetMessage()));
        return false;
    }
    file.Close();
    // The machine reads up to the first NUL byte: one inside the text would cut the
    // script short and let the rest go unread.
    text.resize(done + 1);  // what was read, then the end
    const std::size_t length = done;
    // The search ends before index done, so the terminator itself is not taken for a NUL inside
    // the script.
    if (const auto nul = std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), '\0');
        nul != text.begin() + static_cast<std::ptrdiff_t>(length)) {
        const auto line = 1 + std::count(text.begin(), nul, '\n');
        LogError("line " + std::to_string(line) + ": a NUL byte: a script is text");
        return false;
    }
    if (machine.ExecuteString(text.data()) == 0) return true;
    bool first = true;
    while (const char* entry = machine.GetLog().GetEntry(first)) LogError(entry);
    machine.GetLog().Reset();
    return false;
}

int KVRScripting::ExecuteSQL(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 1, params)) return GM_EXCEPTION;
    KVRConfig config;
    if (!config.Init(nullptr)) {
        LogError("PYXMAIN Error initializing config for SQLScript command line");
        return GM_EXCEPTION;
    }
    // The system is given the address of config and is declared after it, so it is destroyed first
    // on every return.
    KVRDatabaseSystem system(nullptr);
    if (!system.Init(&config, true, false, true)) {
        LogError("PYXMAIN Error initializing database system for SQLScript command line");
        return GM_EXCEPTION;
    }
    // Checked after both Init calls, so an empty statement still reports a missing settings file
    // or database.
    if (params[0][0] == '\0') return GM_OK;
    KVRDBConnectionSQLite* connection = system.GetLocalQueryManager()->GetDBConnection();
    if (!connection || !connection->ExecuteSQL(Pyx::AnsiString(params[0]))) {
        LogError("ExecuteSQL: the statement failed");
        return GM_EXCEPTION;
    }
    return GM_OK;
}

int KVRScripting::CopyFile(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 2, params)) return GM_EXCEPTION;
    using velmora::platform::OsPath;
    return Answer(velmora::platform::CopyFile(OsPath(params[0]), OsPath(params[1]), false));
}

int KVRScripting::FileExists(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 1, params)) return GM_EXCEPTION;
    // A missing path is an ordinary answer of 0 pushed for the script, not an exception.
    thread->PushInt(KVRFileExists(Pyx::Utf8ToUtf16(params[0]).c_str()) ? 1 : 0);
    return GM_OK;
}

int KVRScripting::MoveFile(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 2, params)) return GM_EXCEPTION;
    using velmora::platform::OsPath;
    return Answer(velmora::platform::MoveFile(OsPath(params[0]), OsPath(params[1])));
}

int KVRScripting::DeleteFile(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 1, params)) return GM_EXCEPTION;
    return Answer(velmora::platform::DeleteFile(velmora::platform::OsPath(params[0])));
}

int KVRScripting::DisplayMessage(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 1, params)) return GM_EXCEPTION;
    velmora::platform::MessageBox(Pyx::Utf8ToUtf16(params[0]), u"ALERT", velmora::platform::MB_OK);
    return GM_OK;
}

int KVRScripting::ExecuteFile(gmThread* thread) {
    const char* params[2] = {};
    if (!StringParams(thread, 1, params)) return GM_EXCEPTION;
    // Answer takes a plain status, so a successful start is turned into Status::Ok(), and status()
    // is read only on failure.
    auto started = velmora::platform::ShellOpen(velmora::platform::OsPath(params[0]));
    return Answer(started.ok() ? velmora::platform::Status::Ok() : started.status());
}
