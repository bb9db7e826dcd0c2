import { h } from 'preact';
import { Ecran } from './ecran/Ecran';
import './styles/app.css';
