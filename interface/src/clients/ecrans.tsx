// The client screens as the shell opens them: the card beside a call or a thread, the space chooser,
// linking an account to a firm, one firm's client space, the card opened from a client search and the
// text message to a client.
import { PorteFonction } from '../contexte/PorteFonction';
import { enregistrerEcran } from '../contexte/registre';
import { CabinetClient, ChoixEspaces, RelierCabinet, type CabinetRelie } from './Espaces';
import { Entreprise } from './Entreprise';
import { FicheClient } from './FicheClient';
import { FicheLogiciel, SmsClient } from './FicheLogiciel';

const texteOuNull = (v: unknown) => (typeof v === 'string' && v ? v : null);

enregistrerEcran('ficheClient', (p) => {
  const numero = texteOuNull(p.numero);
  const clientId = texteOuNull(p.clientId);
  const appel = texteOuNull(p.appel);
  return { cle: `fiche:${clientId ?? numero ?? ''}`, rendu: () => <FicheClient numero={numero} clientId={clientId} appel={appel} /> };
});
enregistrerEcran('espaces', () => ({ cle: 'client:espaces', rendu: () => <ChoixEspaces /> }));
enregistrerEcran('relierCabinet', () => ({
  cle: 'relierCabinet',
  rendu: () => (
    <PorteFonction fonction="clientCabinet" quoi="La liaison avec un cabinet" titre="Relier mon compte">
      <RelierCabinet />
    </PorteFonction>
  ),
}));
enregistrerEcran('cabinetClient', (p) => {
  const k: CabinetRelie = {
    id: String(p.id ?? ''),
    cabinet: String(p.cabinet ?? ''),
    ville: String(p.ville ?? ''),
    relieLe: texteOuNull(p.relieLe),
    telephone: texteOuNull(p.telephone),
    visio: texteOuNull(p.visio),
  };
  return { cle: `cabinetClient:${k.id}`, rendu: () => <CabinetClient cabinet={k} /> };
});
enregistrerEcran('ficheLogiciel', (p) => {
  const cle = { source: String(p.source ?? ''), cabinet: String(p.cabinet ?? ''), id: String(p.id ?? '') };
  return { cle: `ficheLogiciel:${cle.source}:${cle.cabinet}:${cle.id}`, rendu: () => <FicheLogiciel cle={cle} /> };
});
enregistrerEcran('smsClient', (p) => {
  const cle = texteOuNull(p.source) && texteOuNull(p.id) ? { source: String(p.source), cabinet: String(p.cabinet ?? ''), id: String(p.id) } : null;
  return {
    cle: `smsClient:${cle?.id ?? texteOuNull(p.clientId) ?? ''}`,
    rendu: () => <SmsClient nom={String(p.nom ?? '')} mobile={texteOuNull(p.mobile)} clientId={texteOuNull(p.clientId)} cle={cle} />,
  };
});
enregistrerEcran('entreprise', () => ({ cle: 'espaces:entreprise', rendu: () => <Entreprise /> }));
