import { describe, expect, it } from "vitest";

import { installCommandFor } from "./mobile-preview-prompt";

describe("installCommandFor", () => {
  it.each([
    ["/home/ana/app", "cd /home/ana/app && npm install"],
    ["/w/my-app_2/v1.0+beta,x=y@z:%", "cd /w/my-app_2/v1.0+beta,x=y@z:% && npm install"],
    ["/home/zoë/プロジェクト", "cd /home/zoë/プロジェクト && npm install"],
    ["/home/ana/my app", "cd '/home/ana/my app' && npm install"],
    ["/home/ana/it's", "cd '/home/ana/it'\\''s' && npm install"],
    ["/w/$HOME/`id`", "cd '/w/$HOME/`id`' && npm install"],
    ["/w/a;rm -rf x", "cd '/w/a;rm -rf x' && npm install"],
    ["/w/a&b|c", "cd '/w/a&b|c' && npm install"],
    ["/w/(x)<y>", "cd '/w/(x)<y>' && npm install"],
    ['/w/"q"\\', "cd '/w/\"q\"\\' && npm install"],
    ["/w/*?[ab]", "cd '/w/*?[ab]' && npm install"],
    ["~/app", "cd '~/app' && npm install"],
    ["/w/#1/!x/{a,b}", "cd '/w/#1/!x/{a,b}' && npm install"],
    ["/w/tab\there", "cd '/w/tab\there' && npm install"],
    ["/w/line\nbreak", "cd '/w/line\nbreak' && npm install"],
    ["", "cd '' && npm install"],
  ])("%j gives %j", (root, want) => {
    expect(installCommandFor(root)).toBe(want);
  });
});
