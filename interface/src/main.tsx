// The page's entry: theme, error journal, then the root inside the error guard.
import { render } from 'preact';
import { Racine } from './coquille/Racine';
import { GardeErreur } from './GardeErreur';
import { installerJournal } from './journal';
import './styles/app.css';

const theme = new URLSearchParams(window.location.search).get('theme');
document.documentElement.dataset.theme =
  theme ?? (window.matchMedia?.('(prefers-color-scheme: dark)').matches ? 'sombre' : 'clair');

installerJournal();

render(
  <GardeErreur>
    <Racine />
  </GardeErreur>,
  document.getElementById('racine')!,
);
