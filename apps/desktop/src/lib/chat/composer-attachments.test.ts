import { describe, expect, it } from "vitest";

import type { ChatAttachment } from "../../types/session";
import { processDroppedPaths, processFiles, type PageFile } from "./composer-attachments";

const MB = 1_048_576;
const file = (name: string, size = 3, type = ""): PageFile => ({ name, size, type });
const read = async (f: PageFile) => `data:${f.type || "text/plain"};base64,QUJD`;
const held = (n: number): ChatAttachment[] =>
  Array.from({ length: n }, (_, i) => ({ id: `h${i}`, name: `h${i}.txt`, type: "text/plain", size: 3, content: "" }));

describe("processFiles", () => {
  it("attaches at most ten and says so", async () => {
    const files = Array.from({ length: 12 }, (_, i) => file(`f${i}.txt`));
    const batch = await processFiles([], files, read);
    expect(batch.added).toHaveLength(10);
    expect(batch.error).toBe("You can attach up to 10 files.");
  });

  it("leaves out files over the size limit and names them", async () => {
    const batch = await processFiles(
      [],
      [file("a.txt"), file("big.bin", 12 * MB), file("b.png", 3, "image/png")],
      read,
    );
    expect(batch.added.map((a) => a.name)).toEqual(["a.txt", "b.png"]);
    expect(batch.error).toBe("big.bin exceeded the 10 MB limit.");
    expect(batch.added[1]).toMatchObject({ content: "QUJD", preview: "data:image/png;base64,QUJD", type: "image/png" });
    expect(batch.added[0]).not.toHaveProperty("preview");
  });

  it("drops files already held and attaches nothing of a batch with an unreadable file", async () => {
    const first = await processFiles([], [file("a.txt")], read);
    expect(await processFiles(first.added, [file("a.txt")], read)).toEqual({ added: [], error: null });
    const failing = async (f: PageFile) => (f.name === "bad.txt" ? Promise.reject(new Error("x")) : read(f));
    expect(await processFiles([], [file("ok.txt"), file("bad.txt")], failing)).toEqual({ added: [], error: null });
    expect((await processFiles(held(10), [file("c.txt")], read)).error).toBe("You can attach up to 10 files.");
  });
});

describe("processDroppedPaths", () => {
  const dropped = async (path: string) => {
    if (path.includes("locked")) throw "Permission denied (os error 13)";
    if (path.includes("empty")) throw "";
    const name = path.slice(path.lastIndexOf("/") + 1);
    return { name, size: 3, content: "QUJD" };
  };

  it("attaches the readable paths and shows the first error", async () => {
    const batch = await processDroppedPaths([], ["/d/a.png", "/d/locked.txt", "/d/c.md"], dropped);
    expect(batch.added.map((a) => [a.name, a.type])).toEqual([
      ["a.png", "image/png"],
      ["c.md", "text/markdown"],
    ]);
    expect(batch.added[0]?.preview).toBe("data:image/png;base64,QUJD");
    expect(batch.error).toBe("Permission denied (os error 13)");
    expect((await processDroppedPaths([], ["/d/empty.txt"], dropped)).error).toBe(
      "Dropped files could not be attached.",
    );
  });

  it("skips repeats and caps the count at the free slots", async () => {
    const batch = await processDroppedPaths(held(8), ["/d/a.txt", "/d/a.txt", "/d/b.txt", "/d/c.txt"], dropped);
    expect(batch.added.map((a) => a.name)).toEqual(["a.txt"]);
    expect(batch.error).toBe("You can attach up to 10 files.");
  });
});
