export function Switch({
  on,
  onChange,
  disabled = false,
  label,
}: {
  on: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  label?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!on)}
      className={`relative h-[17px] w-[30px] shrink-0 rounded-full transition-colors duration-150 disabled:opacity-40 ${on ? 'bg-teal' : 'bg-noir-3'}`}
    >
      <span
        className={`absolute top-[2px] h-[13px] w-[13px] rounded-full transition-all duration-150 ${on ? 'left-[15px] bg-white' : 'left-[2px] bg-[#bdb5a8]'}`}
      />
    </button>
  );
}
