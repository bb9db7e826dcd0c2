import { verifierScenes } from './scenes';

verifierScenes(0, 3);
