/*
 * Uploads one film from a background thread and reports the outcome as a deferred event. Start
 * claims the process-wide flag, copies the parameters into an Upload and starts Run, which takes
 * that block over. Run drives one Connection: SignIn fetches the token, Upload sends it with the
 * Atom entry and the film, and both turn the transfer result and HTTP status into one state
 * through Finish. SendResponse posts the key of that state. The stop flag lives in the YouTube
 * object and is polled during transfers, so Done sets it and joins the thread before the object
 * goes away.
 */
#include "KVR/online/YouTube.h"

#include <curl/curl.h>
#include <tinyxml2.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "KVR/core/KVRAppMsg.h"
#include "KVR/core/KVRConfig.h"
#include "KVR/core/KVRTask.h"
#include "Pyx/PyxBasis/PyxLog.h"
#include "Pyx/PyxBasis/PyxString.h"
#include "Pyx/PyxBasis/PyxText.h"
#include "standins/PyxCore/PyxEventSystem.h"

// Shared by all YouTube objects: Start sets it with one atomic exchange and Run clears it, so two
// objects cannot upload at the same time.
std::atomic<bool> YouTube::uploadRunning{false};

// The std::thread constructor throws std::system_error when no thread can be made; Start catches
// that.
YouTube::ThreadStarter YouTube::threadStarter = [](void (*run)(void*), void* argument) { return std::thread(run, argument); };

namespace {

using State = YouTubeServiceStates::YouTubeServiceState;
namespace S = YouTubeServiceStates;

const char kAtomNamespace[] = "http://www.w3.org/2005/Atom";
const char kMediaNamespace[] = "http://search.yahoo.com/mrss/";
const char kServiceNamespace[] = "http://gdata.youtube.com/schemas/2007";
const char kCategoryScheme[] = "http://gdata.youtube.com/schemas/2007/categories.cat";
const char kDeveloperTagScheme[] = "http://gdata.youtube.com/schemas/2007/developertags.cat";

// Success here means only that the transfer completed; Finish still judges the HTTP status. A
// certificate that fails verification falls under the default and becomes NetworkError, while an
// unusable CA file has its own state.
State StateOf(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return S::Success;
    case CURLE_COULDNT_CONNECT:
        return S::CantConnect;
    case CURLE_READ_ERROR:
        return S::FileMissing;
    case CURLE_SSL_CACERT_BADFILE:
        return S::NoCACert;
    default:
        return S::NetworkError;
    }
}

std::string Utf8(const Pyx::PString& text) { return text.IsNull() ? std::string() : Pyx::Utf16ToUtf8(text.View()); }

// Works in one pass over the input, so the ampersands it writes are not escaped again: "a<b&c"
// gives "a&lt;b&amp;c". Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Cuts at either kind of slash: "films/a.ogv" and "films\a.ogv" both give "a.ogv". A path without
// a slash is returned whole, and one that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void LogFailure(const char16_t* channel, CURLcode code, State state) {
    std::string line = "curlCode=" + std::to_string(static_cast<unsigned>(code)) +
                       " YouTubeServiceState=" + std::to_string(static_cast<unsigned>(state)) + "(" +
                       curl_easy_strerror(code) + ")\n";
    // The line is passed as an argument and not as the format, so a percent sign in it is not
    // taken for a conversion.
    Pyx::Log::GetClient(channel)->OutputString(Pyx::LogClient::LevelError, u"%s", Pyx::Utf8ToUtf16(line).c_str());
}

void SendResponse(State state) {
    // Static because the event is deferred: the address passed on stays valid after this function
    // has returned and the upload thread has ended.
    static Pyx::SendInfo info(__FILE__, __LINE__);
    Pyx::EventObsolescence* const noKey = nullptr;
    KVRAppMsgUploadVideoResponse response(GetStatusMessage(state));
    if (Pyx::EventSystem* events = Pyx::EventSystem::singleton)
        events->SendEvent(response, Pyx::EventScheduleDeferred, &info, noKey, nullptr);
}

std::string Text(const tinyxml2::XMLElement* element) {
    // GetText answers null for an element that does not begin with text, and a null must not reach
    // std::string.
    return element && element->GetText() ? element->GetText() : "";
}

// What the service says of an uploaded film; read for the log only.
void LogReplyEntry(const std::string& reply) {
    tinyxml2::XMLDocument document;
    // A reply that is not XML just goes unlogged; the upload has already succeeded by then and its
    // state does not change.
    if (document.Parse(reply.data(), reply.size()) != tinyxml2::XML_SUCCESS)
        return;
    const tinyxml2::XMLElement* entry = document.FirstChildElement("entry");
    if (!entry)
        return;
    std::string id = Text(entry->FirstChildElement("id"));
    // Keeps what follows the last slash: an id ending in "/videos/abc" is logged as "abc", and an
    // id without a slash is kept whole.
    id = id.substr(id.find_last_of('/') == std::string::npos ? 0 : id.find_last_of('/') + 1);
    // TinyXML-2 does not resolve namespaces, so the prefix is matched as part of the literal name.
    const tinyxml2::XMLElement* control = entry->FirstChildElement("app:control");
    const tinyxml2::XMLElement* state = control ? control->FirstChildElement("yt:state") : nullptr;
    const char* name = state ? state->Attribute("name") : nullptr;
    std::string line = "Uploaded video " + id + " state " + (name ? name : "none");
    Pyx::Log::GetClient(u"YouTubeUpload")->OutputString(Pyx::LogClient::LevelDiag, u"%s", Pyx::Utf8ToUtf16(line).c_str());
}

// One easy handle with its reply text and the stop request of its owner.
class Connection {
public:
    // Only references are kept, so the settings and the stop flag must outlive the connection. In
    // Run the Upload block is declared first and therefore destroyed last.
    Connection(const YouTubeSettings& settings, const std::atomic<bool>& stop) : settings_(settings), stop_(stop) {
        curl_ = curl_easy_init();
        reply_.reserve(16384);
    }
    ~Connection() {
        if (curl_)
            curl_easy_cleanup(curl_);
    }
    bool Ok() const { return curl_ != nullptr; }
    const std::string& Token() const { return token_; }
    const std::string& Reply() const { return reply_; }

    // Posts the account as a form and stores the token from the reply. Without a token the result
    // is not Success and token_ stays empty, which is what Run tests before it uploads.
    State SignIn(const std::string& user, const std::string& password) {
        reply_.clear();
        token_.clear();
        Common(settings_.loginUrl, "");
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        headers = ServiceHeaders(headers, true);
        std::string body = "Email=" + Escaped(user) + "&Passwd=" + Escaped(password) +
                           "&service=youtube&source=" + Escaped(settings_.clientId);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps only the pointer to the body, and the header list is not copied either, so
        // both must stay alive until the transfer has ended.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        CURLcode code = curl_easy_perform(curl_);
        // The response code is read here, before the reset below clears the handle for the next
        // request.
        State state = Finish(code, 200, S::AuthDenied, u"YouTubeAuthentication");
        curl_slist_free_all(headers);
        curl_easy_reset(curl_);
        if (state == S::Success) {
            // The token runs from behind "Auth=" to the end of its line. For "SID=a\nAuth=xyz\n",
            // at is 6 and end is 14, so 14 - 6 - 5 = 3 characters are taken from position 11. A
            // missing mark or a missing line end leaves end at npos and counts as denied.
            std::size_t at = reply_.find("Auth=");
            std::size_t end = at == std::string::npos ? at : reply_.find_first_of("\r\n", at);
            if (end == std::string::npos)
                return S::AuthDenied;
            token_ = reply_.substr(at + 5, end - at - 5);
            if (token_.empty())
                return S::AuthDenied;
        }
        return state;
    }

    // Needs the token of a successful SignIn. Sends the entry and the film as two parts of one
    // body and expects status 201.
    State Upload(const YouTubeVideo& video, const std::string& proxy) {
        reply_.clear();
        // A video that cannot be read is not worth a request; libcurl would report it only
        // as a failed send.
        const bool readable = ::access(video.filePath.c_str(), R_OK) == 0;
        // Saved at once, because the calls that follow may change errno.
        const int error = readable ? 0 : errno;
        std::error_code ec;
        // A directory can pass the access test, so the kind of file is checked as well. The
        // overload with ec reports trouble as false instead of throwing, and error is then 0,
        // which selects the second message.
        if (!readable || !std::filesystem::is_regular_file(video.filePath, ec)) {
            Pyx::Log::GetClient(u"YouTubeUpload")
                ->OutputString(Pyx::LogClient::LevelError, u"The video file %hs cannot be read: %hs",
                               video.filePath.c_str(), error ? std::strerror(error) : "it is not a file");
            return S::FileMissing;
        }
        Common(settings_.uploadUrl, proxy);
        const std::string name = BaseName(video.filePath);
        // curl_slist_append copies its text, so passing a temporary string is fine.
        curl_slist* headers = curl_slist_append(nullptr, ("Authorization: GoogleLogin auth=" + token_).c_str());
        headers = ServiceHeaders(headers, false);
        headers = curl_slist_append(headers, ("Slug: " + name).c_str());
        // libcurl adds the boundary to this value when it sends the form; without the header it
        // would announce multipart/form-data.
        headers = curl_slist_append(headers, "Content-Type: multipart/related");
        curl_mime* form = curl_mime_init(curl_);
        const std::string entry = YouTubeAtomEntry(video);
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, "apirequest");
        // The data is copied into the part, with an explicit size, so no terminator is needed.
        curl_mime_data(part, entry.data(), entry.size());
        curl_mime_type(part, "application/atom+xml");
        part = curl_mime_addpart(form);
        curl_mime_name(part, "video");
        // Only attaches the file by its path; the content is read during the transfer. A failure
        // here skips the request and goes to Finish as the transfer's result, where a read error
        // becomes FileMissing.
        CURLcode code = curl_mime_filedata(part, video.filePath.c_str());
        // Must follow curl_mime_filedata, which sets a file name of its own from the path.
        curl_mime_filename(part, name.c_str());
        curl_mime_type(part, video.contentType.c_str());
        curl_slist* partHeaders = curl_slist_append(nullptr, "Content-Transfer-Encoding: binary");
        // The last argument hands the list to the part, so curl_mime_free releases it and it must
        // not be freed here.
        curl_mime_headers(part, partHeaders, 1);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl_, CURLOPT_MIMEPOST, form);
        // A file that cannot be read is not worth a request.
        if (code == CURLE_OK)
            code = curl_easy_perform(curl_);
        State state = Finish(code, 201, S::ServerError, u"YouTubeUpload");
        // The handle does not own the form or the headers, so they are released here, after the
        // transfer. The reset then drops the options that still point to them.
        curl_mime_free(form);
        curl_slist_free_all(headers);
        curl_easy_reset(curl_);
        return state;
    }

private:
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
        // Replies may arrive in several pieces, so each is appended; both requests clear reply_
        // first. Returning less than the full count would make libcurl abort the transfer.
        static_cast<Connection*>(self)->reply_.append(data, size * count);
        return size * count;
    }
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A non-zero answer makes libcurl abort the transfer. The resulting NetworkError is not
        // sent, since Run checks the same flag before it answers.
        return static_cast<Connection*>(self)->stop_.load() ? 1 : 0;
    }

    // Address, TLS checks, proxy ("" for none, so no proxy of the environment either),
    // reply capture and the stop request.
    void Common(const std::string& url, const std::string& proxy) {
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for its timeouts, which is required when transfers run
        // outside the main thread.
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings_.caFile.empty())
            curl_easy_setopt(curl_, CURLOPT_CAINFO, settings_.caFile.c_str());
        curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
        // Limits only the connection phase, in seconds. The transfer itself has no time limit, so
        // a long film can finish and the stop flag is what ends it early.
        curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, 60L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Connection::Write);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
        // libcurl calls the progress function only while NOPROGRESS is off; without this line the
        // stop flag would go unseen.
        curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &Connection::Progress);
        curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    }

    // Returns the list's head, which the caller must keep, because appending to an empty list
    // creates it. With skipEmptyKey, as at sign-in, an empty developer key leaves its header out;
    // the upload sends the header either way.
    curl_slist* ServiceHeaders(curl_slist* headers, bool skipEmptyKey) {
        if (!settings_.clientId.empty())
            headers = curl_slist_append(headers, ("X-GData-Client: " + settings_.clientId).c_str());
        if (!skipEmptyKey || !settings_.developerKey.empty())
            headers = curl_slist_append(headers, ("X-GData-Key: key=" + settings_.developerKey).c_str());
        return headers;
    }

    std::string Escaped(const std::string& text) {
        // Percent-encodes a form value, so "&" or "=" inside a password cannot split the body:
        // "a&b" becomes "a%26b". The result belongs to libcurl's allocator and goes back through
        // curl_free.
        char* escaped = curl_easy_escape(curl_, text.data(), static_cast<int>(text.size()));
        std::string out = escaped ? escaped : "";
        curl_free(escaped);
        return out;
    }

    // A failed transfer is logged and mapped by StateOf. A completed one must carry exactly the
    // wanted status: an upload answered with 200 instead of 201 gives ServerError.
    State Finish(CURLcode code, long wanted, State refused, const char16_t* channel) {
        State state = StateOf(code);
        if (code != CURLE_OK) {
            LogFailure(channel, code, state);
            return state;
        }
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status == wanted ? S::Success : refused;
    }

    const YouTubeSettings& settings_;
    const std::atomic<bool>& stop_;
    CURL* curl_ = nullptr;
    std::string reply_;
    std::string token_;
};

// Null and empty both mean "not set", so an empty option keeps the default instead of erasing it.
std::string Setting(const Pyx::PString& value, const std::string& fallback) {
    return value.IsNull() || value.Length() == 0 ? fallback : Utf8(value);
}

}  // namespace

Pyx::PString GetStatusMessage(YouTubeServiceStates::YouTubeServiceState state) {
    switch (state) {
    case S::Success: return Pyx::PString(u"APP_NOTIF_VIDEO_UPLOAD_SUCCESS");
    case S::NetworkError: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_NETWORK_ERROR");
    case S::CantConnect: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_CANT_CONNECT");
    case S::NoCACert: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_NO_CACERT");
    case S::AuthDenied: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_AUTH_DENIED");
    case S::FileMissing: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_FILE_MISSING");
    case S::ServerError: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_SERVER_ERROR");
    case S::XmlError: return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_XML_ERROR");
    }
    // Reached only by values outside the enumeration, as each named state returns above.
    return Pyx::PString(u"APP_ERROR_VIDEO_UPLOAD_FAILURE");
}

YouTubeSettings YouTubeSettings::FromTask() {
    YouTubeSettings settings;
    KVRTask* task = GetTask();
    if (!task || !task->GetConfig())
        return settings;
    const KVROptions& options = task->GetConfig()->GetOptions();
    settings.loginUrl = Setting(options.VideoLoginURL, settings.loginUrl);
    settings.uploadUrl = Setting(options.VideoUploadURL, settings.uploadUrl);
    settings.developerKey = Setting(options.VideoDeveloperKey, settings.developerKey);
    settings.clientId = Setting(options.VideoClientID, settings.clientId);
    settings.caFile = Setting(options.VideoCAFile, "");
    return settings;
}

// Writes a comma at the first blank of a run and skips the rest: "a   b  c" gives "a,b,c". Blanks
// at the ends count too, so " a " gives ",a,". Only the space character separates; tabs are
// copied.
std::string YouTubeKeywordList(const std::string& keywords) {
    std::string out;
    bool inBlanks = false;
    for (char c : keywords) {
        if (c == ' ') {
            if (!inBlanks)
                out += ',';
            inBlanks = true;
        } else {
            out += c;
            inBlanks = false;
        }
    }
    return out;
}

// Texts are escaped as they are put in; the schemes and namespaces are constants and go in as they
// are. The two category elements differ by their scheme, one for the category and one for the
// developer tag.
std::string YouTubeAtomEntry(const YouTubeVideo& video) {
    std::string entry = "<?xml version='1.0'?>";
    entry += std::string("<entry xmlns='") + kAtomNamespace + "' xmlns:media='" + kMediaNamespace + "' xmlns:yt='" +
             kServiceNamespace + "'>";
    entry += "<media:group>";
    entry += "<media:title type='plain'>" + XmlEscaped(video.title) + "</media:title>";
    entry += "<media:description type='plain'>" + XmlEscaped(video.description) + "</media:description>";
    entry += std::string("<media:category scheme='") + kCategoryScheme + "'>" + XmlEscaped(video.category) +
             "</media:category>";
    if (video.isPrivate)
        entry += "<yt:private/>";
    entry += "<media:keywords>" + XmlEscaped(video.keywords) + "</media:keywords>";
    entry += std::string("<media:category scheme='") + kDeveloperTagScheme + "'>" + XmlEscaped(video.developerTag) +
             "</media:category>";
    entry += "</media:group></entry>";
    return entry;
}

// The parameters of one upload, owned by its thread.
struct YouTube::Upload {
    YouTubeSettings settings;
    // Points at the flag of the YouTube object, which joins the thread before it is destroyed.
    const std::atomic<bool>* stop;
    std::string path, user, password, title, keywords, description;
};

YouTube::YouTube(YouTubeSettings settings) : settings_(std::move(settings)) {
    // libcurl counts these calls, so each successful one is paired with one cleanup in Done; the
    // member remembers whether this object owes one.
    curlStarted_ = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

YouTube::~YouTube() { Done(); }

bool YouTube::UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::PString& password,
                          const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description) {
    return Start(videoPath, userName, Utf8(password), title, keywords, description);
}

bool YouTube::UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::String& password,
                          const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description) {
    return Start(videoPath, userName, Pyx::Utf16ToUtf8(password.View()), title, keywords, description);
}

// Runs on the caller's thread and returns before any network traffic. Each failure after the claim
// clears the flag again, or no later upload could start.
bool YouTube::Start(const Pyx::PString& videoPath, const Pyx::PString& userName, std::string password,
                    const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description) {
    bool idle = false;
    // Test and claim are one atomic step. A refused call leaves the object's own thread and stop
    // flag untouched.
    if (!uploadRunning.compare_exchange_strong(idle, true))
        return false;
    // The previous upload has sent its answer; its thread is ending.
    if (thread_.joinable())
        thread_.join();
    // Cleared only after the join, so a thread that is still ending cannot miss a stop meant for
    // it.
    stop_.store(false);
    auto upload = std::make_unique<Upload>(Upload{settings_, &stop_, Utf8(videoPath), Utf8(userName), std::move(password),
                                                  Utf8(title), YouTubeKeywordList(Utf8(keywords)), Utf8(description)});
    try {
        // The block stays owned here until the thread is known to run, so it is freed on both
        // failure paths.
        thread_ = threadStarter(&YouTube::Run, upload.get());
    } catch (const std::system_error&) {
        uploadRunning.store(false);
        return false;
    }
    if (!thread_.joinable()) {
        uploadRunning.store(false);
        return false;
    }
    // Gives up the pointer without touching the block, so it does not matter if Run has already
    // finished and deleted it.
    upload.release();  // the thread owns it now
    return true;
}

void YouTube::Run(void* argument) {
    std::unique_ptr<Upload> upload(static_cast<Upload*>(argument));
    Connection connection(upload->settings, *upload->stop);
    State state = connection.Ok() ? connection.SignIn(upload->user, upload->password) : S::NetworkError;
    // Covers every failed sign-in, including a handle that could not be created.
    if (connection.Token().empty()) {
        uploadRunning.store(false);
        if (!upload->stop->load())
            SendResponse(state == S::Success ? S::AuthDenied : state);
        return;
    }
    YouTubeVideo video;
    video.filePath = upload->path;
    video.title = upload->title;
    video.description = upload->description;
    video.keywords = upload->keywords;
    std::string proxy;
    // Builds "server:port". Without an enabled proxy the text stays empty, which Common passes on
    // as "use no proxy".
    if (KVRTask* task = GetTask(); task && task->GetConfig() && task->GetConfig()->GetEnableProxy())
        proxy = std::string(task->GetConfig()->GetProxyServer().Text() ? task->GetConfig()->GetProxyServer().Text() : "") +
                ":" + std::to_string(task->GetConfig()->GetProxyPort());
    state = connection.Upload(video, proxy);
    if (state == S::Success)
        LogReplyEntry(connection.Reply());
    // After a stop nothing is sent, whatever state the aborted transfer gave.
    if (!upload->stop->load())
        SendResponse(state);
    uploadRunning.store(false);
}

void YouTube::Done() {
    // Set before the join, which would otherwise wait for the whole transfer. The join ends once
    // libcurl next calls Progress and Run returns.
    stop_.store(true);
    if (thread_.joinable())
        thread_.join();
    // Comes after the join because the thread uses libcurl until it ends. Clearing the member
    // makes a second Done, such as the destructor's, do nothing.
    if (curlStarted_) {
        curl_global_cleanup();
        curlStarted_ = false;
    }
}
