// Whether a chat message is a plain yes or no to a waiting tool approval. Only a whole message
// that is one of the known phrases counts, so "yes please" or "no, do it differently" stay chat.

export type ApprovalReply = "approve" | "reject";

const APPROVALS: ReadonlySet<string> = new Set([
  "approve",
  "approved",
  "yes",
  "ok",
  "okay",
  "go ahead",
  "do it",
  "onay",
  "onayla",
  "onaylıyorum",
  "onayliyorum",
  "evet",
  "tamam",
  "yap",
  "devam",
  "devam et",
  "oluştur",
  "olustur",
  "oluştur hepsini",
  "olustur hepsini",
  "hepsini oluştur",
  "hepsini olustur",
]);

const REJECTIONS: ReadonlySet<string> = new Set([
  "reject",
  "rejected",
  "no",
  "cancel",
  "stop",
  "reddet",
  "reddediyorum",
  "hayır",
  "hayir",
  "iptal",
  "dur",
]);

/** The reply `text` gives, or null. Lower-cased by Turkish rules, so "İPTAL" is "iptal" but "IPTAL" is not. */
export function classifyApprovalReply(text: string): ApprovalReply | null {
  const normalized = text
    .trim()
    .toLocaleLowerCase("tr-TR")
    .replace(/[.!?]+$/, "")
    .replace(/\s+/g, " ")
    .trim();
  if (normalized === "") return null;
  if (APPROVALS.has(normalized)) return "approve";
  if (REJECTIONS.has(normalized)) return "reject";
  return null;
}
