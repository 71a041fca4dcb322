// The library proxy in the real program: the page's library_request reaches the gateway's skills
// library over HTTPS with the signed-in user's token, and a path that climbs out of the library is
// refused before anything is sent.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { DEFAULT_EMAIL, GATEWAY_HOST, SignedInSession } from "./signed_in_session.mjs";

let session;
before(async () => {
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
});

test("library_request lists the catalogue through the gateway's HTTPS address", async () => {
  await session.control("POST", "seed", {
    librarySkills: [
      { id: "e1", slug: "pdf-tools", name: "PDF tools" },
      { id: "e2", slug: "git-helper", name: "Git helper" },
    ],
  });
  const { accessToken } = (await session.sessions()).find((s) => s.email === DEFAULT_EMAIL);
  const request = (path, extra = {}) =>
    session.invoke("library_request", {
      args: { gatewayUrl: `https://${GATEWAY_HOST}/`, method: "get", path, accessToken, ...extra },
    });

  const listed = await request("/api/library/skills?q=pdf&includeCommunity=false");
  assert.equal(listed.ok, true, JSON.stringify(listed));
  assert.deepEqual(
    listed.value.map((s) => [s.id, s.slug]),
    [["e1", "pdf-tools"]],
  );
  const saved = await request("/api/library/preferences", { method: "POST", body: { autoUpdate: false } });
  assert.equal(saved.value.autoUpdate, false);

  assert.deepEqual(await request("/api/library/../auth/me"), { ok: false, error: "Unsupported library request path" });
  assert.deepEqual(await request("/api/library/skills", { accessToken: "stale" }), {
    ok: false,
    error: "Unauthorized",
  });

  const library = (await session.requests()).filter((r) => r.path.startsWith("/api/library"));
  assert.deepEqual(
    library.map((r) => [r.method, r.path, r.headers.authorization, r.headers["user-agent"], r.headers.host]),
    [
      [
        "GET",
        "/api/library/skills?q=pdf&includeCommunity=false",
        `Bearer ${accessToken}`,
        "KestrovaleDesktop/0.1.0",
        GATEWAY_HOST,
      ],
      ["POST", "/api/library/preferences", `Bearer ${accessToken}`, "KestrovaleDesktop/0.1.0", GATEWAY_HOST],
      ["GET", "/api/library/skills", "Bearer stale", "KestrovaleDesktop/0.1.0", GATEWAY_HOST],
    ],
  );
  assert.equal(library[1].body, '{"autoUpdate":false}');
  // The refused path sent nothing anywhere.
  const elsewhere = (await session.requests()).filter(
    (r) => r.headers["user-agent"] === "KestrovaleDesktop/0.1.0" && !r.path.startsWith("/api/library"),
  );
  assert.deepEqual(elsewhere, []);
});
