// videoservice --port <n> --root <folder> [--account <user> <password>]: the video-sharing
// service on 127.0.0.1 over HTTPS. It makes its certificate authority and server
// certificate in <folder> (TestCertificates.h; "ca.pem" is the authority a client
// trusts), prints the port
// taken on its own line, then one line per request: "<method> <path> <status-or-held>
// <slug> <bytes of the video part>". Runs until SIGINT or SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "standins/videoservice/TestCertificates.h"
#include "standins/videoservice/VideoService.h"

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path root;
    std::string user, password;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
        else if (option == "--root" && i + 1 < argc) root = argv[++i];
        else if (option == "--account" && i + 2 < argc) user = argv[++i], password = argv[++i];
    }
    if (root.empty() || !std::filesystem::is_directory(root) || port != 0) {
        std::fprintf(stderr, "usage: videoservice --port 0 --root <folder> [--account <user> <password>]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    velmora::standins::TestCertificates certificates;
    std::string error;
    if (!velmora::standins::TestCertificates::Make(root, certificates, error)) {
        std::fprintf(stderr, "videoservice: no certificates: %s\n", error.c_str());
        return 1;
    }
    velmora::standins::VideoService service(certificates.serverCertificate.string(),
                                            certificates.serverKey.string());
    if (!user.empty()) service.SetAccount(user, password);
    if (!service.Start()) {
        std::fprintf(stderr, "videoservice: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%d\n", service.Port());
    std::fflush(stdout);
    // Requests are written as they arrive (polled: the service records them).
    std::size_t written = 0;
    timespec tick{0, 50 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &tick) < 0) {
        const auto requests = service.Requests();
        for (; written < requests.size(); ++written) {
            const auto& r = requests[written];
            std::size_t videoBytes = 0;
            for (const auto& part : r.parts)
                if (part.name == "video")
                    videoBytes = part.content.size();
            const std::string slug = r.Header("slug");
            char line[1024];
            std::snprintf(line, sizeof line, "%s %s %s %zu\n", r.method.c_str(), r.path.c_str(),
                          slug.empty() ? "-" : slug.c_str(), videoBytes);
            std::fputs(line, stdout);
            if (FILE* record = std::fopen((root / "requests.txt").c_str(), "a")) {
                std::fputs(line, record);
                std::fclose(record);
            }
        }
        std::fflush(stdout);
    }
    service.Stop();
    return 0;
}
