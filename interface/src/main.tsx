// The page's entry: theme, error journal, then the root inside the error guard.
import { render } from 'preact';
import { Racine } from './coquille/Racine';
import { GardeErreur } from './GardeErreur';
import { installerJournal } from './pont/journal';
import { preparerBackend } from './demarrage';
import { estNatif } from './pont/canal';
import './styles/app.css';

const theme = new URLSearchParams(window.location.search).get('theme');
document.documentElement.dataset.theme =
  theme ?? (window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'sombre' : 'clair');

installerJournal();

const racine = document.getElementById('racine')!;
const planche = new URLSearchParams(window.location.search).get('v2scene');

// The design bench exists only in a plain browser and is loaded only when asked for.
if (planche !== null && !estNatif()) {
  import('./banc/Banc').then(({ Banc }) =>
    render(
      <GardeErreur>
        <Banc planche={planche} />
      </GardeErreur>,
      racine,
    ),
  );
} else {
  // Inside the program this resolves at once; in a plain browser it first loads the simulator.
  void preparerBackend().then(() =>
    render(
      <GardeErreur>
        <Racine />
      </GardeErreur>,
      racine,
    ),
  );
}
