// webservice --port <n> --root <folder> [--stall <text>]... [--hang <text>]... [--trickle <text>]...
// [--stop <text>]... [--hang-first <text>]...: the maker's web service
// on 127.0.0.1, serving the catalogue in <folder>. Port 0 takes any free port; the port
// taken is printed on its own line, then a line "<method> <path> <status>" per request
// ("<method> <path> hangs" for one it leaves unanswered).
// Runs until SIGINT or SIGTERM.
// --stall (for tests of an interrupted download): a request whose path contains <text>
// gets the first byte of its answer and then nothing more until the service stops.
// --hang (for tests of a web service that stopped answering): a request whose path or
// body contains <text> is taken and gets no answer at all until the service stops (nor
// does it change the catalogue).
// --hang-first (for tests of a web service that answers again after a silence): the first
// request whose path or body contains <text> is left unanswered as --hang leaves it; later
// ones are answered.
// --trickle (for tests of a web service that answers too slowly to be waited for): the
// answer to a request whose path or body contains <text> comes a few bytes at a time,
// 200 bytes a second (enough never to count as silent), and is followed by a megabyte of
// blanks, so that it goes on for more than an hour.
// --stop (for tests of a web service whose process stands still): a request whose path or
// body contains <text> stops the service's whole process (SIGSTOP) as it comes, the first
// time; the system still takes connections, nothing is answered. Once continued (SIGCONT)
// such requests get no answer either.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "standins/webservice/WebServiceCatalogue.h"
#include "testing/LoopbackWebService.h"

int main(int argc, char** argv) {
    int port = 0;
    std::filesystem::path root;
    std::vector<std::string> stalls, hangsAlways, trickles, stops;
    std::deque<std::pair<std::string, std::atomic<bool>>> hangFirsts;  // each text, and whether it hung once
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--root")
            root = argv[i + 1];
        else if (option == "--stall" && argv[i + 1][0] != 0)
            stalls.emplace_back(argv[i + 1]);
        else if (option == "--hang" && argv[i + 1][0] != 0)
            hangsAlways.emplace_back(argv[i + 1]);
        else if (option == "--trickle" && argv[i + 1][0] != 0)
            trickles.emplace_back(argv[i + 1]);
        else if (option == "--stop" && argv[i + 1][0] != 0)
            stops.emplace_back(argv[i + 1]);
        else if (option == "--hang-first" && argv[i + 1][0] != 0)
            hangFirsts.emplace_back(argv[i + 1], false);
    }
    if (root.empty() || !std::filesystem::is_directory(root) || port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: webservice --port <n> --root <catalogue folder> [--stall <text>]... [--hang <text>]... "
                     "[--trickle <text>]... [--stop <text>]... [--hang-first <text>]...\n");
        return 2;
    }
    sigset_t stop;
    // A reader that has taken the port line and gone must not end the service.
    signal(SIGPIPE, SIG_IGN);
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the service's threads inherit the mask

    velmora::testing::LoopbackWebService service;
    velmora::standins::WebServiceCatalogue catalogue(root);
    // Each request is answered from the catalogue and noted on the standard output as one
    // line "<method> <path> <status>", after the port line.
    service.SetHandler([&](const velmora::testing::RecordedRequest& request) {
        auto holds = [&](const std::string& text) {
            return request.path.find(text) != std::string::npos || request.body.find(text) != std::string::npos;
        };
        // A request it leaves unanswered changes nothing in the catalogue (no upload lands).
        for (const std::string& text : stops)
            if (holds(text)) {
                // The first such request stops the process; once continued, the service ends.
                static std::atomic<bool> stopped{false};
                if (!stopped.exchange(true)) {
                    std::printf("%s %s stops the service\n", request.method.c_str(), request.path.c_str());
                    std::fflush(stdout);
                    raise(SIGSTOP);
                }
                velmora::testing::LoopbackReply reply;
                reply.hang = true;
                return reply;
            }
        bool hangs = false;
        for (auto& [text, taken] : hangFirsts)
            if (holds(text) && !taken.exchange(true)) hangs = true;
        for (const std::string& text : hangsAlways) hangs = hangs || holds(text);
        if (hangs) {
            std::printf("%s %s hangs\n", request.method.c_str(), request.path.c_str());
            std::fflush(stdout);
            velmora::testing::LoopbackReply reply;
            reply.hang = true;
            return reply;
        }
        velmora::testing::LoopbackReply reply = catalogue.Answer(request, service.Url("/"));
        for (const std::string& text : stalls)
            if (request.path.find(text) != std::string::npos) {
                reply.chunkSize = 1;
                reply.stall = true;
            }
        for (const std::string& text : trickles)
            if (holds(text)) {
                reply.body.append(std::size_t(1) << 20, ' ');
                reply.chunkSize = 4;
                reply.chunkDelayMs = 20;
            }
        std::printf("%s %s %d\n", request.method.c_str(), request.path.c_str(), reply.status);
        std::fflush(stdout);
        return reply;
    });
    if (!service.Start(port)) {
        std::fprintf(stderr, "webservice: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%d\n", service.Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    service.Stop();
    return 0;
}
