// YouTube: uploads a recorded film (an Ogg video file) to the video-sharing service on a
// thread of its own, one upload at a time in the whole process.
//
// The upload thread signs in with the service's client-login protocol (a form post of the
// account to the login address, whose reply carries "Auth=<token>"), then posts the file
// with an Atom entry describing it (title, description and keywords XML-escaped; the
// keywords' runs of blanks become single commas) as a multipart/related body, and ends
// with one KVRAppMsg::UploadVideoResponse (schedule 2, so it reaches the main thread)
// carrying the notification key of the outcome (GetStatusMessage). Only the upload goes
// through the proxy of the settings; the sign-in always goes straight to the service.
//
// The addresses, the developer key, the client id and an optional certificate-authority
// file are settings (YouTubeSettings; FromTask reads the main program's configuration).
// The server's certificate is always verified, against the CA file when one is set and
// the system's store otherwise. The "Slug" header and the file part name the video by its
// base name only. The password goes only into the sign-in body and is never logged.
//
// UploadVideo, IsUploading and Done belong to the main thread. The upload-running flag is
// process-wide and atomic; it is cleared by the upload thread when it ends (and at once
// when the thread cannot start). Done stops a running upload (its transfer is abandoned
// and no response is sent) and joins the thread; the destructor calls Done.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

namespace YouTubeServiceStates {
enum YouTubeServiceState : uint32_t {
    Success = 0,
    NetworkError = 1,
    CantConnect = 2,
    NoCACert = 3,
    AuthDenied = 4,
    FileMissing = 5,
    ServerError = 6,
    XmlError = 7,
};
}  // namespace YouTubeServiceStates

// The notification key of a state ("APP_ERROR_VIDEO_UPLOAD_FAILURE" for unknown ones).
Pyx::PString GetStatusMessage(YouTubeServiceStates::YouTubeServiceState state);

struct YouTubeSettings {
    std::string loginUrl = "https://www.google.com/youtube/accounts/ClientLogin";
    std::string uploadUrl = "https://uploads.gdata.youtube.com/feeds/api/users/default/uploads";
    std::string developerKey =
        "Zq8TnWm3Rb5LkXv2Hc9PdYs4Gf7JwEu1Mo6KiAa0Nt3Vr8Bx5Qy2Lp9Cs4Dh7Fg1Jk6Wm3Zn8Xb5Tv2Rc9Ye4Pu7Hs1Gd6Ko0e";
    std::string clientId = "vqclnt-Brannockstudios-Tarnwickplans-x7w2m9k4-5";
    std::string caFile;  // empty: the system's certificate store

    // The settings of the main program's configuration (defaults without a main task).
    static YouTubeSettings FromTask();
};

// What the upload sends: the film and its description.
struct YouTubeVideo {
    std::string filePath;
    std::string contentType = "video/ogg";
    std::string title;
    std::string description;
    std::string developerTag = "KVRv2";
    std::string category = "Howto";
    std::string keywords;  // comma-separated
    bool isPrivate = false;
};

// Keywords separated by runs of blanks, as the service's comma-separated list.
std::string YouTubeKeywordList(const std::string& keywords);
// The Atom entry that describes `video` in the upload.
std::string YouTubeAtomEntry(const YouTubeVideo& video);

class YouTube {
public:
    explicit YouTube(YouTubeSettings settings = YouTubeSettings::FromTask());
    ~YouTube();
    YouTube(const YouTube&) = delete;
    YouTube& operator=(const YouTube&) = delete;

    // False while an upload runs (nothing else happens) or when no thread can start.
    bool UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::PString& password,
                     const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description);
    // The same with the password as an owned text (it is never interned).
    bool UploadVideo(const Pyx::PString& videoPath, const Pyx::PString& userName, const Pyx::String& password,
                     const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description);
    static bool IsUploading() { return uploadRunning.load(); }
    void CancelUpload() {}
    void Done();

    // Test seam: how the upload thread starts (std::thread by default).
    using ThreadStarter = std::thread (*)(void (*run)(void*), void* argument);
    static ThreadStarter threadStarter;

private:
    struct Upload;
    static void Run(void* upload);
    bool Start(const Pyx::PString& videoPath, const Pyx::PString& userName, std::string password,
               const Pyx::PString& title, const Pyx::PString& keywords, const Pyx::PString& description);

    YouTubeSettings settings_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool curlStarted_ = false;
    static std::atomic<bool> uploadRunning;
};
