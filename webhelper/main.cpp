// webhelper: the embedded browser's runtime starts this program for its
// sub-processes; it hands over to the runtime's sub-process entry with its
// application object, and exits with the entry's result.
#include "ClientApp.h"

int main(int argc, char** argv) {
    CefMainArgs args(argc, argv);
    CefRefPtr<CefApp> application = new velmora::webhelper::ClientApp(velmora::webhelper::OriginAllowList::Load());
    const int result = CefExecuteProcess(args, application, nullptr);
    application = nullptr;
    return result;
}
