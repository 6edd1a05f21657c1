// The maker's web service as this machine runs it: a catalogue served from a
// folder of fixture data (scripts/make-webservice-fixtures.sh makes one).
//
// Pages (all texts in the catalogue folder; "{base}" in an XML file becomes the
// service's own address, "http://127.0.0.1:<port>/"):
//   download_settings_xml.jsp      download_settings.xml
//   assets_xml.jsp (POST component_ids, material_ids: comma-separated ids)
//                                  <Assets> holding assets/component/<id>.xml and
//                                  assets/material/<id>.xml of each id (unknown ids
//                                  are left out)
//   file.jsp?file_id=<id>          files/<id>, packed (4-byte length + zlib); an
//                                  unknown id answers the text "no file"
//   files/<path>                   download/<path>, packed, as FileDownloadURL
//                                  addresses ask for it
//   launcher/start.html?...         launcher/start.html: the launcher's start page
//   home_file.jsp?loginID=&password=&home_id=
//                                  homes/<id>.home for a known account
//   homeshare_xml.jsp?loginID=&password=&action=check|update[&home_code=]
//                                  check: whether homeshare/<code>.home exists;
//                                  update: stores the "home_file" part (and the
//                                  "preview_file" part as <code>.jpg) under the
//                                  given code or a new one
//   updates/<name>                 updates/<name> as it is: the update server's
//                                  manifests ("KVRLauncher_<version>.xml",
//                                  "velmoraLauncher_<version>.xml", their ".sig"
//                                  signatures) and patches; a missing file answers
//                                  a bare 404, a name that is not plain 400
// Accounts are lines "<login id> <password>" in accounts.txt. Ids and codes must
// be plain: digits for ids, letters and digits for codes; paths below files/
// must stay inside download/. Anything else answers 400, a wrong account 403.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "testing/LoopbackWebService.h"
#include "Pyx/PyxBasis/PyxThreadAnnotations.h"

namespace velmora::standins {

class WebServiceCatalogue {
public:
    explicit WebServiceCatalogue(std::filesystem::path root) : root_(std::move(root)) {}

    // Answers every request of `service` from the catalogue.
    void Serve(velmora::testing::LoopbackWebService& service);
    velmora::testing::LoopbackReply Answer(const velmora::testing::RecordedRequest& request, const std::string& base);

private:
    velmora::testing::LoopbackReply Assets(const velmora::testing::RecordedRequest& request, const std::string& base);
    velmora::testing::LoopbackReply HomeShare(const velmora::testing::RecordedRequest& request);
    bool AccountOk(const std::string& loginId, const std::string& password) const;

    std::filesystem::path root_;
    Pyx::CheckedMutex lock_;  // one homeshare update of the files at a time
};

}  // namespace velmora::standins
