// Credentials handed over in the environment: taken out once, the environment's bytes
// overwritten, and a secret the caller held wiped.
#include "platform/Credentials.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kVariable[] = "VELMORA_CREDENTIALS_TEST";

TEST(Credentials, TakeEnvironmentTextRemovesTheVariableAndOverwritesItsBytes) {
    ::setenv(kVariable, "pass w\xc3\xb6rd", 1);
    char* raw = std::getenv(kVariable);
    ASSERT_NE(raw, nullptr);
    const std::size_t length = std::strlen(raw);

    EXPECT_EQ(velmora::platform::TakeEnvironmentText(kVariable), std::u16string(u"pass w\u00f6rd"));
    EXPECT_EQ(std::getenv(kVariable), nullptr);
    // The C library keeps the bytes of a variable it set; none of the text is left in them.
    EXPECT_EQ(std::string(raw, length), std::string(length, '\0'));
    EXPECT_EQ(velmora::platform::TakeEnvironmentText(kVariable), std::nullopt) << "taken once";
}

TEST(Credentials, WipeTextOverwritesTheSecretItHeld) {
    std::u16string secret(u"a password longer than any short-string buffer");
    const char16_t* bytes = secret.data();
    const std::size_t length = secret.size();
    velmora::platform::WipeText(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), bytes) << "the same buffer, now cleared";
    EXPECT_EQ(std::u16string(bytes, length), std::u16string(length, u'\0'));
}

}  // namespace
