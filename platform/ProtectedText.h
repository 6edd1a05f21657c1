// Secrets kept in settings files (the main program's remembered login password, the
// launcher's crash-upload password and its hand-over password), never in the clear.
//
// A protected text is "aesgcm1:" followed by the base64 of nonce (12 bytes), cipher text
// and tag (16 bytes): AES-256-GCM under the user's own key, with the purpose (the
// setting's name) as associated data, so a value moved to another setting or altered in
// any way does not open. The plain text is UTF-8 inside.
//
// The key is 32 random bytes in "<user application data>/Velmora/Keys/settings.key". It is
// made on first use (folder 0700, file 0600, created whole or not at all, so two programs
// starting together agree on one key). A key file that is not a plain file, belongs to
// another user, is open to group or others, or has the wrong size is refused and never
// used: the secret is then not stored at all. Error texts never hold the secret.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Status.h"

namespace velmora::platform::protected_text {

// The stored form starts with this marker; any other text is taken as a clear value
// written before secrets were protected.
inline constexpr std::u16string_view kMarker = u"aesgcm1:";

bool IsProtected(std::u16string_view stored);

// The key file of the current user (in the known folder UserAppData).
Result<std::filesystem::path> KeyFilePath();

Result<std::u16string> Protect(std::u16string_view plain, std::u16string_view purpose);
// Fails for a text that is not protected, is damaged, or was protected under another key
// or purpose.
Result<std::u16string> Unprotect(std::u16string_view stored, std::u16string_view purpose);

}  // namespace velmora::platform::protected_text
