/** The signed-in user as the interface holds it. */
export interface User {
  id: string;
  email: string;
  name: string;
  role: string;
  plan: string;
  planCode: string;
  /** The account's interface language, a BCP 47 tag. */
  language?: string;
  /** Absent counts as verified. */
  emailVerified?: boolean;
}
