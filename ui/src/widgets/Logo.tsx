export function Logo({ size = 22 }: { size?: number }) {
  return <img src="/logo.png" width={size} height={size} alt="" draggable={false} style={{ width: size, height: size }} />;
}
