import { describe, expect, it } from "vitest";

import {
  getUiLocaleOptions,
  normalizeLocaleTag,
  resolveAccountUiLocale,
} from "@kestrovale/shared/i18n/locale-registry";
import {
  getRegistrationCountry,
  getRegistrationPhonePlaceholder,
  isValidInternationalPhoneNumber,
  normalizeInternationalPhoneNumber,
  REGISTRATION_COUNTRIES,
} from "@kestrovale/shared/registration-countries";
import { checkSignUp, enterDigits, resendRefusal, verifyErrorText, type SignUpFields } from "./account-forms";

const ORDER =
  "NL TR US GB AF AX AL DZ AS AD AO AI AG AR AM AW AC AU AT AZ BS BH BD BB BY BE BZ BJ BM BT BO BA BW BR IO VG BN BG BF BI KH CM CA CV BQ KY CF TD CL CN CX CC CO KM CG CD CK CR CI HR CU CW CY CZ DK DJ DM DO EC EG SV GQ ER EE SZ ET FK FO FJ FI FR GF PF GA GM GE DE GH GI GR GL GD GP GU GT GG GN GW GY HT HN HK HU IS IN ID IR IQ IE IM IL IT JM JP JE JO KZ KE KI XK KW KG LA LV LB LS LR LY LI LT LU MO MG MW MY MV ML MT MH MQ MR MU YT MX FM MD MC MN ME MS MA MZ MM NA NR NP NC NZ NI NE NG NU NF KP MK MP NO OM PK PW PS PA PG PY PE PH PL PT PR QA RE RO RU RW WS SM ST SA SN RS SC SL SG SX SK SI SB SO ZA KR SS ES LK BL SH KN LC MF PM VC SD SR SJ SE CH SY TW TJ TZ TH TL TG TK TO TT TA TN TM TC TV VI UG UA AE UY UZ VU VA VE VN WF EH YE ZM ZW";

describe("registration countries", () => {
  it("lists 245 unique codes in order, the others sorted by English name", () => {
    const codes = REGISTRATION_COUNTRIES.map((c) => c.code);
    expect(codes).toEqual(ORDER.split(" "));
    expect(new Set(codes).size).toBe(245);
    const labels = REGISTRATION_COUNTRIES.slice(4).map((c) => c.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b, "en", { sensitivity: "base" })));
    for (const country of REGISTRATION_COUNTRIES) {
      expect(country.phonePlaceholder.startsWith(`+${country.dialCode}`)).toBe(true);
      expect(country.dialCode).toMatch(/^\d+$/);
    }
  });

  it.each([
    ["NL", "Netherlands", "31", "+31612345678"],
    ["TR", "Türkiye", "90", "+905012345678"],
    ["US", "United States", "1", "+12015550123"],
    ["GB", "United Kingdom", "44", "+447400123456"],
    ["AX", "Åland Islands", "358", "+358412345678"],
    ["AC", "Ascension Island", "247", "+24740123"],
    ["TA", "Tristan da Cunha", "290", "+2908999"],
    ["XK", "Kosovo", "383", "+38343201234"],
    ["SX", "Sint Maarten", "1", "+17215205678"],
  ])("holds %s", (code, label, dialCode, phonePlaceholder) => {
    expect(getRegistrationCountry(code.toLowerCase())).toEqual({ code, label, dialCode, phonePlaceholder });
  });

  it("falls back to the Netherlands and checks international numbers", () => {
    expect(getRegistrationPhonePlaceholder("")).toBe("+31612345678");
    expect(getRegistrationPhonePlaceholder("QQ")).toBe("+31612345678");
    expect(normalizeInternationalPhoneNumber(" (+31) 6-1234.5678 ")).toBe("+31612345678");
    expect(isValidInternationalPhoneNumber("+123456789")).toBe(true);
    expect(isValidInternationalPhoneNumber("+012345678")).toBe(false);
    expect(isValidInternationalPhoneNumber("+2908999")).toBe(false);
    expect(isValidInternationalPhoneNumber("+1234567890123456")).toBe(false);
  });
});

describe("account languages", () => {
  it("offers the fourteen account locales and resolves picks to them", () => {
    expect(getUiLocaleOptions({ tier: "account" }).map((d) => d.locale)).toEqual([
      "en",
      "tr",
      "zh-CN",
      "ja",
      "de",
      "es",
      "fr",
      "hi",
      "ar",
      "it",
      "ko",
      "nl",
      "pt",
      "ru",
    ]);
    expect(getUiLocaleOptions().map((d) => d.locale)).toEqual(["en", "tr", "zh-CN", "ja", "de", "es", "fr", "hi"]);
    expect(resolveAccountUiLocale("pt-BR")).toBe("pt");
    expect(resolveAccountUiLocale("xx")).toBe("en");
    expect(
      ["EN-us", "en_GB", "en-AU", "zh-TW", "zh-Hant-HK", "zh_CN", "de-CH", " ", "xx-YY"].map(normalizeLocaleTag),
    ).toEqual(["en", "en", "en", "zh-CN", "zh-CN", "zh-CN", "de", undefined, undefined]);
  });
});

describe("sign-up checks", () => {
  const valid: SignUpFields = {
    email: "ada@x",
    password: "Abcdef1!",
    name: "  Ada  ",
    phoneNumber: " (+31) 6-1234.5678 ",
    countryCode: "NL",
    language: "en",
    termsAccepted: true,
  };

  it("sends the trimmed name and the normalised number", () => {
    expect(checkSignUp(valid)).toEqual({
      request: { ...valid, name: "Ada", phoneNumber: "+31612345678", termsAccepted: true },
    });
  });

  it.each<[string, Partial<SignUpFields>, string]>([
    ["a blank name before everything else", { name: "   ", phoneNumber: "x", password: "a" }, "Name is required"],
    [
      "a local number",
      { phoneNumber: "0612345678", countryCode: "TA" },
      "Use international mobile format, for example +2908999",
    ],
    ["a short password", { password: "Ab1!" }, "Password must be at least 8 characters"],
    ["no lower case", { password: "ABCDEFG1!" }, "Password must contain a lowercase letter"],
    ["no upper case", { password: "abcdefg!" }, "Password must contain an uppercase letter"],
    ["no digit", { password: "Abcdefg!" }, "Password must contain a number"],
    ["no special character", { password: "Abcdefg1" }, "Password must contain a special character"],
    ["terms not accepted", { termsAccepted: false }, "You must accept the terms and privacy policy"],
  ])("refuses %s", (_, change, error) => {
    expect(checkSignUp({ ...valid, ...change })).toEqual({ error });
  });
});

describe("verification code", () => {
  const empty = ["", "", "", "", "", ""];

  it("fills all boxes from a paste into the third and focuses the last", () => {
    expect(enterDigits(empty, 2, "12 34 56 78")).toEqual({ boxes: ["1", "2", "3", "4", "5", "6"], focus: 5 });
    expect(enterDigits(["", "", "", "", "9", "9"], 0, "123")).toEqual({
      boxes: ["1", "2", "3", "", "9", "9"],
      focus: 2,
    });
  });

  it("moves on after a digit and stays after a letter or on the last box", () => {
    expect(enterDigits(empty, 1, "7")).toEqual({ boxes: ["", "7", "", "", "", ""], focus: 2 });
    expect(enterDigits(empty, 1, "x")).toEqual({ boxes: empty, focus: null });
    expect(enterDigits(empty, 5, "4").focus).toBeNull();
  });

  it.each([
    ["Invalid or expired code", "Code expired. Request a new one."],
    ["Too many attempts", "Too many attempts. Request a new code."],
    ["No pending verification", "No pending code. Request a new one."],
    ["Invalid code", "Invalid verification code."],
    ["HTTP 500", "Something went wrong. Try again."],
  ])("maps %s", (message, text) => {
    expect(verifyErrorText(new Error(message))).toBe(text);
  });

  it.each<[string, unknown]>([
    ["Please wait 30s", { cooldown: 30 }],
    ["Please wait 2s", { cooldown: 5 }],
    ["Please wait a while", { cooldown: 60 }],
    ["Please wait 600s", { cooldown: 60 }],
    ["Too many requests from this IP", { error: "Too many requests from this network. Try again later." }],
    ["boom", { error: "Could not resend code right now. Try again." }],
  ])("reads a refused resend %s", (message, want) => {
    expect(resendRefusal(new Error(message))).toEqual(want);
  });
});
