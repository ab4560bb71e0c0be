export function Spinner({ size = 16 }: { size?: number }) {
  return (
    <span
      aria-hidden="true"
      className="spin inline-block shrink-0 rounded-full border-2 border-current border-t-transparent"
      style={{ width: size, height: size }}
    />
  );
}
