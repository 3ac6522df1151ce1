// The credential store in a private Secret Service (gnome-keyring in its own
// D-Bus session) and with no Secret Service at all.
#include "platform/credential_store.h"

#include <gtest/gtest.h>

#include "platform/worker_set.h"
#include "settings/secrets.h"
#include "support/keyring_session.h"

namespace mendrel::platform {
namespace {

using testing::Keyring;
using testing::rerun_with_keyring;

TEST(CredentialStore, WritesReplacesReadsAndDeletesOneSecretPerAccount) {
  // The outer run gets the result of a second run of this test inside a keyring session and only
  // passes it on. Inside that session there is no result, and the body below runs.
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  // An account without a secret is a successful read that holds nothing, not an error.
  EXPECT_EQ(read_credential("test.account").value(), std::nullopt);
  // Spaces and the line break must come back unchanged, so the store may not trim.
  ASSERT_TRUE(write_credential("test.account", "  first secret\n").has_value());
  ASSERT_TRUE(write_credential("test.other", "other").has_value());
  EXPECT_EQ(read_credential("test.account").value(), "  first secret\n");
  ASSERT_TRUE(write_credential("test.account", "second").has_value());
  EXPECT_EQ(read_credential("test.account").value(), "second");
  EXPECT_EQ(read_credential("test.other").value(), "other");
  // An empty secret is still a secret: it reads back as an empty text, unlike a missing account.
  EXPECT_TRUE(write_credential("test.empty", "").has_value());
  EXPECT_EQ(read_credential("test.empty").value(), "");

  ASSERT_TRUE(delete_credential("test.account").has_value());
  EXPECT_EQ(read_credential("test.account").value(), std::nullopt);
  // Deleting what is already gone succeeds, so a caller need not look first.
  EXPECT_TRUE(delete_credential("test.account").has_value());
}

// With a worker set, calls run in it: once the set stops, at exit, no call starts.
TEST(CredentialStore, CallsRunInTheWorkerSetGivenThem) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  auto workers = std::make_shared<WorkerSet>();
  run_credential_calls_in(workers);
  ASSERT_TRUE(write_credential("test.account", "secret").has_value());
  EXPECT_EQ(read_credential("test.account").value(), "secret");
  EXPECT_TRUE(workers->stop_and_join(std::chrono::seconds(5)));
  // The secret is still stored, but the stopped set takes no more work, so the read fails with a
  // message instead of waiting.
  auto refused = read_credential("test.account");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "The application is shutting down.");
  // An empty pointer takes the stopped set away again. Calls then work as before, and the secret
  // written earlier is still there.
  run_credential_calls_in({});
  EXPECT_EQ(read_credential("test.account").value(), "secret");
}

TEST(CredentialStore, MarkersReferToAccounts) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  // The marker is "keyring:" and the account name, and holds nothing of the secret. Storing a
  // newer secret gives the same marker, so one saved earlier leads to the new value.
  auto marker = settings::store_secret("remote.supabase.pat", " token ");
  ASSERT_TRUE(marker.has_value()) << marker.error();
  EXPECT_EQ(*marker, "keyring:remote.supabase.pat");
  EXPECT_EQ(settings::load_secret(*marker), " token ");
  EXPECT_EQ(settings::store_secret("remote.supabase.pat", "newer").value(), *marker);
  EXPECT_EQ(settings::load_secret(*marker), "newer");
  EXPECT_EQ(settings::load_secret("keyring:no.such.account"), std::nullopt);
  // Values that are no marker never reach the store.
  for (const auto& value : std::vector<std::optional<std::string>>{
           std::nullopt, "", "newer", "Keyring:remote.supabase.pat", "keyring"}) {
    // Two of these are near misses: "Keyring:" differs only by its capital and "keyring" lacks the
    // colon.
    EXPECT_EQ(settings::load_secret(value), std::nullopt);
  }
}

TEST(CredentialStore, WithoutASecretServiceEveryCallFailsAndNothingIsKept) {
  if (auto run = rerun_with_keyring(Keyring::unavailable)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  auto written = write_credential("test.account", "secret");
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().empty());
  // Here the read itself fails, unlike the read of a missing account, which succeeds with no
  // value.
  EXPECT_FALSE(read_credential("test.account").has_value());
  auto marker = settings::store_secret("test.account", "secret");
  ASSERT_FALSE(marker.has_value());
  EXPECT_EQ(marker.error(), "Secure credential storage is unavailable: " + written.error());
  // Loading through a marker gives no value for a failing store just as for an unknown account, so
  // its caller cannot tell the two apart.
  EXPECT_EQ(settings::load_secret("keyring:test.account"), std::nullopt);
}

}  // namespace
}  // namespace mendrel::platform
