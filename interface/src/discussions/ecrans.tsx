// The discussions screens as the shell opens them: the thread screen and the message requests (the tab's root
// comes with the shell).
import { enregistrerEcran } from '../contexte/registre';
import { Demandes } from './Demandes';
import { Fil } from './Fil';
import { FilPersonnel } from './FilPersonnel';
import { FilService } from './FilService';
import { conversationService, filPersonnel } from './fils';

enregistrerEcran('fil', (p, coquille) => {
  const cle = String(p.cle ?? '');
  const mobile = typeof p.mobile === 'string' && p.mobile ? p.mobile : null;
  const sujet = typeof p.sujet === 'string' && p.sujet ? p.sujet : null;
  const nom = typeof p.nom === 'string' && p.nom ? p.nom : null;
  // Whatever screen opens it, a thread of the personal space is the encrypted thread, never the service's;
  // except a conversation the service itself lists (a message request), which only the service holds.
  const perso = p.service === true ? null : filPersonnel(cle, p.personnel === true || coquille?.espace === 'personnel', p.membres);
  if (perso) {
    return {
      cle: `fil:groupe:${perso.conversation}`,
      rendu: () => <FilPersonnel key={perso.conversation} conversation={perso.conversation} membres={perso.membres} nomDonne={nom} />,
    };
  }
  const cleEcran = sujet ? `fil:${cle}:sujet:${sujet}` : `fil:${cle}`;
  if (conversationService(cle)) return { cle: cleEcran, rendu: () => <FilService key={cle} cle={cle} nomDonne={nom} personnel={coquille?.espace === 'personnel'} /> };
  return { cle: cleEcran, rendu: () => <Fil cle={cle} mobile={mobile} /> };
});
enregistrerEcran('demandes', () => ({ cle: 'demandes', rendu: () => <Demandes /> }));
