// First launch with an account only: the use the person makes of the application.
import { useState } from 'preact/hooks';

export function ChoixUsage({ continuer }: { continuer: (usage: 'entreprise' | 'personnel') => void }) {
  const [usage, setUsage] = useState<'entreprise' | 'personnel' | null>(null);
  const [fait, setFait] = useState(false);
  if (fait) return null;
  return (
    <div class="porte" role="dialog" aria-label="Vous utilisez Tarvenn…">
      <h1>Vous utilisez Tarvenn…</h1>
      <button class={usage === 'entreprise' ? 'choix actif' : 'choix'} aria-pressed={usage === 'entreprise'} onClick={() => setUsage('entreprise')}>
        <strong>Pour votre entreprise</strong>
        <span>Standard, équipe, Qor qui répond pour vous.</span>
      </button>
      <button class={usage === 'personnel' ? 'choix actif' : 'choix'} aria-pressed={usage === 'personnel'} onClick={() => setUsage('personnel')}>
        <strong>Pour un usage personnel</strong>
        <span>Messages et appels avec vos proches, chiffrés de bout en bout.</span>
      </button>
      <p>Vous pourrez ajouter l'autre usage plus tard, dans un espace séparé.</p>
      <button
        class="bouton vert"
        disabled={!usage}
        onClick={() => {
          if (!usage) return;
          setFait(true);
          continuer(usage);
        }}
      >
        Continuer
      </button>
    </div>
  );
}
