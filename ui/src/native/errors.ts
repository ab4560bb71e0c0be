/** The text to show for a failure: native commands fail with their own text. */
export function error_text(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return 'Something went wrong';
}

/** The error text that means no usable sign-in exists any more. */
export const SIGNED_OUT = 'signed_out';
