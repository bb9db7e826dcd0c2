// The caller's initials in place of a photo, shared by the incoming-call overlay and the call screen.
export function Initiales({ nom }: { nom: string }) {
  const i = nom
    .split(/\s+/)
    .filter((m) => /^\p{L}/u.test(m))
    .slice(0, 2)
    .map((m) => m[0].toUpperCase())
    .join('');
  return (
    <span class="photo" aria-hidden="true">
      {i || '#'}
    </span>
  );
}
