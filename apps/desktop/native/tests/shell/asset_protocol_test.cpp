/*
 * Sends requests through serve_asset against the packed fixture and checks the status, type, body
 * and headers of the answers. A path without a file of its own falls back to a page, and HTML
 * answers carry the given policy extended with script hashes and nonces. Expected bodies come from
 * the same list that was packed, so comparing them also covers unpacking.
 */
#include "shell/assets/asset_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "shell/asset_fixture.h"

namespace kestrovale::shell {
namespace {

using ::kestrovale::testing::fixture_files;
using ::kestrovale::testing::PackedFixture;

constexpr std::string_view kPolicy =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' ipc: http://ipc.localhost "
    "wss: https:; img-src 'self' data: https: asset: http://asset.localhost; media-src 'self' "
    "asset: http://asset.localhost; font-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' asset: http://asset.localhost; script-src 'self' asset: "
    "http://asset.localhost; frame-src 'self' http://localhost:* http://127.0.0.1:*";

// The policy with both fixture scripts' hashes added to script-src.
constexpr std::string_view kServedPolicy =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' ipc: http://ipc.localhost "
    "wss: https:; img-src 'self' data: https: asset: http://asset.localhost; media-src 'self' "
    "asset: http://asset.localhost; font-src 'self' data: asset: http://asset.localhost; "
    "style-src 'self' 'unsafe-inline' asset: http://asset.localhost; script-src 'self' asset: "
    "http://asset.localhost 'sha256-Ad5niY1b5QAYGP1O3l98Rr8M/4o5wPh1Vv8VsHMj6MM=' "
    "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='; frame-src 'self' http://localhost:* "
    "http://127.0.0.1:*";

// An unknown path is reported as a failure because the empty string alone would not show the
// mistake: "/notes.txt" really is empty.
std::string content_of(std::string_view path) {
  for (const tools::DistFile& file : fixture_files()) {
    if (file.path == path) return file.content;
  }
  ADD_FAILURE() << "no fixture file " << path;
  return {};
}

// The request is the path asked for and served is the fixture file whose bytes must come back.
// They differ when the path is decoded or a fallback applies.
struct ServeCase {
  std::string_view request;
  std::string_view served;
  std::string_view mime_type;
};

TEST(AssetProtocolTest, AnswersEachRequestThroughTheFallbackChain) {
  // "/docs/" gets the index page of its own folder, while "/nope" ends at the top one, still with
  // status 200. "%2D" is decoded to a dash before the lookup. A script name without its ".js"
  // finds no script and gets the page.
  const ServeCase cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/mobile-preview", "/index.html", "text/html"},
      {"/nope", "/index.html", "text/html"},
      {"/assets/app-Ab12Cd34", "/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js", "text/javascript"},
      {"/assets/app%2DAb12Cd34.js", "/assets/app-Ab12Cd34.js", "text/javascript"},
      {"/assets/app-Ab12Cd34.js.map", "/assets/app-Ab12Cd34.js.map", "application/json"},
      {"/assets/index-Qw3rTy12.css", "/assets/index-Qw3rTy12.css", "text/css"},
      {"/assets/KaTeX_Main-Regular-Xy12Ab34.woff2", "/assets/KaTeX_Main-Regular-Xy12Ab34.woff2",
       "font/woff2"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/notes.txt", "/notes.txt", "text/plain"},
  };
  PackedFixture fixture;
  const EmbeddedAssets assets = fixture.assets();
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    const AssetResponse response = serve_asset(assets, kPolicy, c.request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.mime_type, c.mime_type);
    EXPECT_EQ(response.body, content_of(c.served));
    // The policy header belongs to pages only. "/docs/index.html" contains no script and still
    // gets both hashes, so they describe the packed build and not the page being served.
    if (c.mime_type == "text/html") {
      EXPECT_THAT(response.headers, ::testing::ElementsAre(::testing::Pair(
                                        "Content-Security-Policy", std::string(kServedPolicy))));
    } else {
      EXPECT_THAT(response.headers, ::testing::IsEmpty());
    }
  }
}

TEST(AssetProtocolTest, NoncePlaceholdersBecomeFreshNoncesThePolicyAdmits) {
  PackedFixture fixture;
  // The request has no extension and reaches "/settings.html" through the fallback chain.
  const AssetResponse response = serve_asset(fixture.assets(), kPolicy, "/settings");
  ASSERT_EQ(response.status, 200);
  // Nonces are decimal digits. A placeholder left in place would not match, and the count of three
  // below would fail.
  const std::regex nonce(R"re(nonce="(\d+)")re");
  std::vector<std::string> nonces;
  for (std::sregex_iterator it(response.body.begin(), response.body.end(), nonce), end; it != end;
       ++it) {
    nonces.push_back((*it)[1]);
  }
  ASSERT_EQ(nonces.size(), 3u);
  // Both scripts carry the same placeholder text, yet each occurrence must get a value of its own.
  // The entries follow the page's order: script, style, script.
  EXPECT_NE(nonces[0], nonces[2]);
  ASSERT_EQ(response.headers.size(), 1u);
  const std::string& policy = response.headers[0].second;
  // The script nonces stand in page order after the listed sources and before the hashes. In
  // style-src the closing semicolon shows that the style's nonce is the only addition.
  EXPECT_THAT(policy,
              ::testing::HasSubstr("script-src 'self' asset: http://asset.localhost 'nonce-" +
                                   nonces[0] + "' 'nonce-" + nonces[2] + "' 'sha256-"));
  EXPECT_THAT(policy, ::testing::HasSubstr("style-src 'self' 'unsafe-inline' asset: "
                                           "http://asset.localhost 'nonce-" +
                                           nonces[1] + "';"));
}

TEST(AssetProtocolTest, ACorruptStreamFallsBackToIndexHtml) {
  PackedFixture fixture;
  fixture.corrupt("/assets/app-Ab12Cd34.js");
  AssetResponse response = serve_asset(fixture.assets(), kPolicy, "/assets/app-Ab12Cd34.js");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.mime_type, "text/html");
  EXPECT_EQ(response.body, content_of("/index.html"));

  // With the last fallback damaged as well there is nothing left to serve, so the answer is a 404
  // with an empty body, not broken bytes.
  fixture.corrupt("/index.html");
  response = serve_asset(fixture.assets(), kPolicy, "/");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "");
}

}  // namespace
}  // namespace kestrovale::shell
