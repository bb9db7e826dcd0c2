import { verifierScenes } from './scenes';

verifierScenes(1, 3);
