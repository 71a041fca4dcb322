// A message catalogue imported from its source file: the build compiles it to Lingui's format.
declare module "*.po" {
  import type { Messages } from "@lingui/core";

  export const messages: Messages;
}
