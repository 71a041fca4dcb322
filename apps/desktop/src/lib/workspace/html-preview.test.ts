import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../../test/fake-bridge";
import { buildPreviewDocument, fileUrl, previewDocument } from "./html-preview";

const BASE = '<base href="file:///w/site/">';
/** The preview of `body` as "site/index.html" under "/w" in a plain browser, without the base. */
const HEAD = '<head><base target="_self"></head>';
const rewritten = (body: string) => previewDocument(`${HEAD}${body}`, "/w", "site/index.html").slice(HEAD.length);

describe("HTML preview", () => {
  it.each([
    ['<img src="img/my file.png?x=1">', '<img src="file:///w/site/img/my%20file.png?x=1">'],
    ['<link href="/css/a.css">', '<link href="file:///w/css/a.css">'],
    ["<video POSTER='./p.png#t'>", '<video POSTER="file:///w/site/p.png#t">'],
    ['<a href="../top.html">', '<a href="file:///w/top.html">'],
    ['<a href="a.html?q=1&amp;r=2">', '<a href="file:///w/site/a.html?q=1&amp;r=2">'],
    ['<img src="it\'s.png">', '<img src="file:///w/site/it\'s.png">'.replace("it's", "it&#39;s")],
  ])("rewrites the local reference in %s", (body, want) => {
    expect(rewritten(body)).toBe(want);
  });

  it.each([
    '<a href="#top">',
    '<img src="https://x/y.png">',
    '<script src="//cdn/x.js">',
    '<a href="mailto:a@b">',
    '<img src="">',
    '<img src="../../../etc/passwd">',
    '<img data-src="a.png">',
    "<img src=a.png>",
  ])("leaves %s as written", (body) => {
    expect(rewritten(body)).toBe(body);
  });

  it("rewrites every srcset entry, keeping the descriptors", () => {
    expect(rewritten('<img srcset="a.png 1x, /b.png 2x, https://c/d.png 3x">')).toBe(
      '<img srcset="file:///w/site/a.png 1x, file:///w/b.png 2x, https://c/d.png 3x">',
    );
  });

  it.each([
    ["<html><HEAD lang=en><title>t</title></HEAD></html>", `<html><HEAD lang=en>${BASE}<title>t</title></HEAD></html>`],
    ['<html lang="en"><body></body></html>', `<html lang="en"><head>${BASE}</head><body></body></html>`],
    ["<p>hi</p>", `<head>${BASE}</head><p>hi</p>`],
    ["<header>h</header>", `<head>${BASE}</head><header>h</header>`],
    ['<head><base target="_blank"></head>', '<head><base target="_blank"></head>'],
  ])("places a base element in %s", (html, want) => {
    expect(previewDocument(html, "/w", "site/index.html")).toBe(want);
  });

  it("uses the shell's local-file URLs inside the shell", () => {
    installFakeBridge();
    expect(rewritten('<img src="img/a b.png">')).toBe('<img src="asset://localhost/%2Fw%2Fsite%2Fimg%2Fa%20b.png">');
  });

  it("writes drive-letter paths with three slashes", () => {
    expect(fileUrl("C:\\ws\\a b.html")).toBe("file:///C:/ws/a%20b.html");
    const doc = buildPreviewDocument('<img src="/i.png">', { root: "C:\\ws", relPath: "index.html", toUrl: fileUrl });
    expect(doc).toBe('<head><base href="file:///C:/ws/"></head><img src="file:///C:/ws/i.png">');
  });
});
