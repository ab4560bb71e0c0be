export function Root() {
  return (
    <div className="flex h-full items-center justify-center gap-3 text-ink/60">
      <img src="/logo.png" width={28} height={28} alt="" draggable={false} />
      <span className="font-display text-2xl">Kavelo</span>
    </div>
  );
}
