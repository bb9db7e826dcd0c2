// The sections of "Poste et standard", each alone in its screen: receiving calls, outgoing calls, the
// practice-management link, audio, recording, transfers, diagnostic and general behaviour. Each control
// writes one settings field or runs one command; a refusal shows in the section and the fields keep what
// was typed.
import { Entete } from '../commun';
import { sections, type IdSection } from '../reglages';
import { Audio } from './Audio';
import { Diagnostic } from './Diagnostic';
import { Dorsaline } from './Dorsaline';
import { Enregistrement } from './Enregistrement';
import { General } from './General';
import { Reception } from './Reception';
import { Sortants } from './Sortants';
import { Transferts } from './Transferts';

export function Section({ id, code }: { id: IdSection; code?: string }) {
  const titre = sections.find((s) => s.id === id)?.titre ?? '';
  const corps = {
    reception: () => <Reception code={code} />,
    sortants: () => <Sortants />,
    dorsaline: () => <Dorsaline />,
    audio: () => <Audio />,
    enregistrement: () => <Enregistrement />,
    transferts: () => <Transferts />,
    diagnostic: () => <Diagnostic />,
    general: () => <General />,
  }[id];
  return (
    <div class={`reglages section-${id}`}>
      <Entete titre={titre} />
      {corps()}
    </div>
  );
}
